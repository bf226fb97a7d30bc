#pragma once
// The multimedia sound call as the program makes it: one asynchronous sound at a time, from a WAV
// image in the caller's memory, and the call that stops it. The sound engine (audio/Sound.h) does
// the work; this is its face under the system's name.
#include <cstddef>
#include <cstdint>

#include "audio/Sound.h"

namespace winapi {

using audio::SND_ASYNC;
using audio::SND_MEMORY;
using audio::SND_SYNC;

bool PlaySound(const void* sound, std::size_t size, std::uint32_t flags) noexcept;
// A memory block was filled with a sound, or is about to be let go (audio::PrepareSound).
void PrepareSound(const void* block, std::size_t size) noexcept;
void ForgetSound(const void* block) noexcept;

}  // namespace winapi
