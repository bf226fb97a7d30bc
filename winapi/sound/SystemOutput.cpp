#include "winapi/sound/SystemOutput.h"

#include "winapi/sound/pulse/PulseOutput.h"
#include "winapi/sound/sdl/SdlOutput.h"

namespace winapi {

std::unique_ptr<SoundOutput> MakeSystemSoundOutput() {
  // A local server answers within milliseconds, and one that is not there at once.
  constexpr std::int64_t kWaitNs = 1'000'000'000;
  if (auto pulse = PulseOutput::Open(PulseOutput::Options{}, kWaitNs)) return pulse;
  return std::make_unique<SdlOutput>();
}

}  // namespace winapi
