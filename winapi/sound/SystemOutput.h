#pragma once
// The output a user's machine gives: the PulseAudio-protocol server where one answers (PulseAudio,
// or PipeWire's pipewire-pulse, as desktops run them), SDL's output otherwise (ALSA alone).
#include <cstdint>
#include <memory>

#include "winapi/sound/Sound.h"

namespace winapi {

// latency_ns: the delay from a call to its click; 0 leaves it to the output.
std::unique_ptr<SoundOutput> MakeSystemSoundOutput(std::int64_t latency_ns = 0);

}  // namespace winapi
