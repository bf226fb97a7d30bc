/*
 * Maps a click's call time to a stream frame. Place reads the target off the clock's line;
 * PlaceAfter starts from that result and, where the rules allow, swaps in a target counted from
 * the click before. Settle bounds either one. What one click leaves for the next passes only
 * through PlacedBefore.
 */
#include "audio/Placement.h"

#include <algorithm>

namespace audio {

namespace {

// The frame for p.target: never before the earliest, never beyond the latest.
void Settle(Placement& p, std::int64_t earliest, std::int64_t latest) {
  const auto target = static_cast<std::int64_t>(std::llround(p.target));
  p.late = target < earliest;
  // A latest below earliest is raised to it, so the frame never falls before earliest.
  p.frame = p.late ? earliest : std::min(target, std::max(latest, earliest));
}

}  // namespace

Placement Place(const ClockFit& clock, std::int64_t call_time, std::int64_t latency_ns, std::int64_t earliest,
                std::int64_t latest) {
  Placement p;
  p.call_time = call_time;
  p.frame = earliest;
  p.jumps = clock.jumps;
  // A call time an hour off is no time of ours (and would overflow below): play it now.
  constexpr std::int64_t kHour = 3'600'000'000'000;
  // The target stays NaN here, by which PlaceAfter knows to leave *after cleared.
  if (!clock.ready || call_time < clock.ref_time - kHour || call_time > clock.ref_time + kHour) return p;
  p.target = clock.FrameAt(call_time + latency_ns);
  Settle(p, earliest, latest);
  return p;
}

Placement PlaceAfter(const PlacedBefore& last, const ClockFit& clock, std::int64_t call_time,
                     std::int64_t latency_ns, std::int64_t earliest, std::int64_t latest, PlacedBefore* after,
                     const FollowRules& rules) {
  const PlacedBefore before = last;  // after may be the same
  Placement p = Place(clock, call_time, latency_ns, earliest, latest);
  *after = {};
  if (std::isnan(p.target)) return p;
  double rate = clock.steady_frames_per_second > 0 ? clock.steady_frames_per_second : clock.frames_per_second;
  const std::int64_t gap = call_time - before.call_time;
  if (before.ready && (before.jumps == clock.jumps || rules.across_jumps) && before.latency_ns == latency_ns && gap > 0 &&
      gap <= rules.max_gap_ns) {
    const double seconds = static_cast<double>(gap) * 1e-9;
    const double counted = before.target + seconds * before.rate;
    double off = p.target - counted;
    if (std::abs(off) / before.rate * 1e9 <= static_cast<double>(rules.max_off_ns)) {
      if (rules.max_draw_ns > 0) {
        // Divided by pull because off is multiplied by it below: 50,000 ns at 48000 frames a
        // second is 2.4 frames, so off may reach 19.2 at a pull of 1/8.
        const double most = static_cast<double>(rules.max_draw_ns) * 1e-9 * before.rate / rules.pull;
        off = std::clamp(off, -most, most);
      }
      p.target = counted + off * rules.pull;
      // With off 80, pull 1/8 and calls 0.5 s apart, the target moves 10 frames and the rate 0.625
      // frames a second.
      rate = before.rate + off * rules.pull * rules.pull / 4 / seconds;
      p.followed = true;
      Settle(p, earliest, latest);
    }
  }
  *after = {true, call_time, p.target, rate, latency_ns, clock.jumps};
  return p;
}

}  // namespace audio
