#include "winapi/sound/pulse/ServerStream.h"

#include <algorithm>
#include <cmath>

namespace winapi {

namespace {
std::int64_t FramesToNs(double frames, int rate) { return static_cast<std::int64_t>(std::ceil(frames * 1e9 / rate)); }
}  // namespace

ServerStream::ServerStream(const Options& options)
    : options_(options),
      clock_([&] {
        ServerClock::Options c = options.clock;
        c.nominal_rate = options.format.rate;
        return c;
      }()),
      clicks_(options.format),
      latency_ns_(options.latency_ns > 0 ? options.latency_ns : options.max_latency_ns / 4),
      latency_fixed_(options.latency_ns > 0) {}

void ServerStream::Report(std::int64_t time_ns, double read, double sink_latency, double configured) {
  clock_.Add(time_ns, read - sink_latency, read);
  if (first_report_ < 0) first_report_ = time_ns;
  if (latency_fixed_ || !clock_.Fit().ready) return;
  // Until fixed, the latency follows the read-ahead seen so far, so early clicks are not late.
  // Where the server reports what its sink holds, the sink's configured latency is what it may
  // read ahead at most, also once a client that asked for less has left; where it never does,
  // the read-ahead seen is all there is to go by.
  sink_reported_ = sink_reported_ || sink_latency > 0;
  // Where reports move in steps of the server's period, the line through the steps' edges says
  // when frames are due, not when within its period the server copies them: half a period more.
  const double ahead = (sink_reported_ && configured > 0 ? configured : clock_.Lead()) + clock_.Scatter() / 2;
  const std::int64_t need = FramesToNs(ahead, options_.format.rate) + options_.safety_ns + options_.margin_ns;
  constexpr std::int64_t kStep = 500'000;  // a round figure, so runs compare
  latency_ns_ = std::clamp((need + kStep - 1) / kStep * kStep, options_.min_latency_ns, options_.max_latency_ns);
  if (time_ns - first_report_ >= options_.settle_ns) latency_fixed_ = true;
}

std::int64_t ServerStream::Earliest(std::int64_t now, std::int64_t safety_ns) const {
  const ClockFit& fit = clock_.Fit();
  // Without a line nothing says what the server has read: only what was never sent is safe.
  if (!fit.ready) return clicks_.Rendered();
  const double safety = static_cast<double>(safety_ns) * 1e-9 * options_.format.rate;
  return static_cast<std::int64_t>(std::ceil(fit.FrameAt(now) + clock_.Lead() + safety));
}

ServerStream::Change ServerStream::Play(std::shared_ptr<const Clip> clip, std::int64_t call_time, std::int64_t now,
                                        Released* released, Placement* placed) {
  const std::int64_t earliest = Earliest(now, options_.safety_ns);
  // A second is as far ahead as a click is held.
  Placement p = Place(clock_.Fit(), call_time, latency_ns_, earliest, std::max(earliest, Rendered()) +
                                                                          options_.format.rate);
  const double max_late = static_cast<double>(options_.max_late_ns) * 1e-9 * options_.format.rate;
  if (p.late && static_cast<double>(p.frame) - p.target > max_late) p.dropped = true;
  if (options_.silent_until_settled && !latency_fixed_) p.dropped = true;
  if (placed) *placed = p;
  if (p.dropped) {
    released->push_back(std::move(clip));
    return {};
  }
  return clicks_.Start(std::move(clip), p.frame, std::min(earliest, Rendered()), released);
}

ServerStream::Change ServerStream::Stop(std::int64_t now, Released* released) {
  const std::int64_t earliest = Earliest(now, options_.stop_safety_ns);
  return clicks_.Silence(earliest, std::min(earliest, Rendered()), released);
}

}  // namespace winapi
