#include "winapi/sound/SystemOutput.h"

#include "winapi/sound/pulse/PulseOutput.h"
#include "winapi/sound/sdl/SdlOutput.h"

namespace winapi {

std::unique_ptr<SoundOutput> MakeSystemSoundOutput(std::int64_t latency_ns) {
  // A local server answers within milliseconds, and one that is not there at once.
  constexpr std::int64_t kWaitNs = 1'000'000'000;
  PulseOutput::Options pulse;
  pulse.latency_ns = latency_ns;
  if (auto out = PulseOutput::Open(pulse, kWaitNs)) return out;
  SdlOutput::Options sdl;
  sdl.latency_ns = latency_ns;
  return std::make_unique<SdlOutput>(sdl);
}

}  // namespace winapi
