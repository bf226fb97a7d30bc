#include "audio/Placement.h"

#include <algorithm>

namespace audio {

Placement Place(const ClockFit& clock, std::int64_t call_time, std::int64_t latency_ns, std::int64_t earliest,
                std::int64_t latest) {
  Placement p;
  p.call_time = call_time;
  p.frame = earliest;
  p.jumps = clock.jumps;
  // A call time an hour off is no time of ours (and would overflow below): play it now.
  constexpr std::int64_t kHour = 3'600'000'000'000;
  if (!clock.ready || call_time < clock.ref_time - kHour || call_time > clock.ref_time + kHour) return p;
  p.target = clock.FrameAt(call_time + latency_ns);
  const auto target = static_cast<std::int64_t>(std::llround(p.target));
  if (target < earliest) {
    p.late = true;
  } else {
    p.frame = std::min(target, std::max(latest, earliest));
  }
  return p;
}

}  // namespace audio
