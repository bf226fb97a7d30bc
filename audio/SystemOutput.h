#pragma once
// The output a user's machine gives: the PulseAudio-protocol server where one answers (PulseAudio,
// or PipeWire's pipewire-pulse, as desktops run them), SDL's output otherwise (ALSA alone).
#include <cstdint>
#include <memory>

#include "audio/Sound.h"

namespace audio {

// latency_ns: the delay from a call to its click; 0 leaves it to the output.

// Chosen now, waiting up to a second for a server: for measurements of one output.
std::unique_ptr<SoundOutput> MakeSystemSoundOutput(std::int64_t latency_ns = 0);

// Returns at once and chooses on a thread of its own; a server that answers later is taken at
// the next Start (ChoosingOutput). Says on stderr, in one line, when nothing can sound.
std::unique_ptr<SoundOutput> MakeChoosingSoundOutput(std::int64_t latency_ns = 0);

}  // namespace audio
