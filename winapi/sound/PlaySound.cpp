/*
 * Hands each sound call to the audio engine with its arguments unchanged, and keeps no state of
 * its own.
 */
#include "winapi/sound/Sound.h"

namespace winapi {

bool PlaySound(const void* sound, std::size_t size, std::uint32_t flags) noexcept {
  return audio::PlaySound(sound, size, flags);
}

void PrepareSound(const void* block, std::size_t size) noexcept { audio::PrepareSound(block, size); }

void ForgetSound(const void* block) noexcept { audio::ForgetSound(block); }

}  // namespace winapi
