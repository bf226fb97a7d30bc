#pragma once
// The output the user's machine gives, installed where the program's sound call goes
// (audio/SystemOutput.h).
#include "audio/SystemOutput.h"
#include "winapi/sound/Sound.h"

namespace winapi {

using audio::MakeChoosingSoundOutput;
using audio::SetSoundOutput;

}  // namespace winapi
