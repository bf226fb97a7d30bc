#pragma once
// The output a user's machine gives: the PulseAudio-protocol server where one answers (PulseAudio,
// or PipeWire's pipewire-pulse, as desktops run them), SDL's output otherwise (ALSA alone).
#include <memory>

#include "winapi/sound/Sound.h"

namespace winapi {

std::unique_ptr<SoundOutput> MakeSystemSoundOutput();

}  // namespace winapi
