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
  // A corked stream stands still; and after a resume, until the server reads again, it has not
  // started yet: a report then would put playback behind where it will be.
  // The first reports after a resume run ahead of playback (the server reads a burst as it
  // starts): they would set the line too far on, and lead it to a jump later.
  if (paused_ || (resumed_ && (read <= stop_read_ || time_ns - resume_time_ < options_.resume_skip_ns))) return;
  clock_.Add(time_ns, read - sink_latency, read);
  if (first_report_ < 0) first_report_ = time_ns;
  resumed_ = false;
  // The line is trusted from anchor_ns of reports since the start, a resume or the last jump.
  if (timing_since_ < 0 || clock_.Fit().jumps != anchor_jumps_) {
    timing_since_ = time_ns;
    anchor_jumps_ = clock_.Fit().jumps;
  }
  if (configured > 0) configured_ = configured;
  if (!latency_fixed_ && clock_.Fit().ready) {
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
  // An anchor holds through jumps: the stream's frames play on one after another, and a line
  // refitted after a jump is the less sure of the two.
  if (anchored_ && !Unsettled(time_ns)) {
    extra_estimate_ns_ = clock_.Fit().TimeOf(anchor_frame_) - static_cast<double>(anchor_call_ + latency_ns_);
    ReleaseAnchor();
  }
}

void ServerStream::ReleaseAnchor() {
  if (!anchored_) return;
  anchored_ = false;
  // A line that puts the anchor's click far off is no measure of it.
  extra_ns_ = std::clamp<std::int64_t>(std::llround(extra_estimate_ns_), -latency_ns_, options_.max_latency_ns);
  // The line with this delay puts the next click where the anchor did: it follows on from the last.
  if (before_.latency_ns == latency_ns_) before_.latency_ns = latency_ns_ + extra_ns_;
}

void ServerStream::TimingChanged() {
  if (anchored_ && clock_.Fit().ready)
    extra_estimate_ns_ = clock_.Fit().TimeOf(anchor_frame_) - static_cast<double>(anchor_call_ + latency_ns_);
  ReleaseAnchor();
  clock_.Restart();
  timing_since_ = -1;
}

bool ServerStream::Unsettled(std::int64_t now) const {
  return !latency_fixed_ || timing_since_ < 0 || now - timing_since_ < options_.anchor_ns;
}

double ServerStream::ReadAhead() const {
  return std::max({sink_reported_ ? configured_ : 0.0, clock_.Lead(), clock_.Scatter()});
}

bool ServerStream::IdleAt(std::int64_t now) const {
  if (paused_) return false;
  const std::int64_t since = last_play_ >= 0 ? last_play_ : first_report_;
  if (since < 0 || now - since < options_.idle_ns) return false;
  // What the sink still holds of a sound counts: a tenth of a second back is more than it holds.
  const ClockFit& fit = clock_.Fit();
  const auto heard = fit.ready ? static_cast<std::int64_t>(fit.FrameAt(now - 100'000'000)) : 0;
  return !clicks_.SoundsFrom(heard);
}

void ServerStream::Pause(std::int64_t now) {
  if (paused_) return;
  anchored_ = false;  // the run is over: its delay goes with it
  read_ahead_ = ReadAhead();
  // Until the server says where it stopped: at most what it could have read by now.
  stop_read_ = static_cast<double>(Earliest(now, options_.safety_ns));
  stop_known_ = false;
  paused_ = true;
  resumed_ = false;
}

void ServerStream::PausedAt(double read) {
  if (!paused_) return;
  stop_read_ = read;
  stop_known_ = true;
}

void ServerStream::Resume(std::int64_t now) {
  paused_ = false;
  resumed_ = true;
  resume_time_ = now;
  clock_.Restart();
  timing_since_ = -1;
}

std::int64_t ServerStream::Earliest(std::int64_t now, std::int64_t safety_ns) const {
  // Paused, the server reads nothing; resumed, it reads on from where it stopped, as fast as it
  // can have since, and may take what it reads at once.
  if (paused_) return static_cast<std::int64_t>(std::ceil(stop_read_));
  if (resumed_)
    return static_cast<std::int64_t>(std::ceil(stop_read_ + Frames(std::max<std::int64_t>(0, now - resume_time_)) +
                                               read_ahead_ + Frames(safety_ns)));
  const ClockFit& fit = clock_.Fit();
  // Without a line nothing says what the server has read: only what was never sent is safe.
  if (!fit.ready) return clicks_.Rendered();
  const double safety = Frames(safety_ns);
  return static_cast<std::int64_t>(std::ceil(fit.FrameAt(now) + clock_.Lead() + safety));
}

ServerStream::Change ServerStream::Play(std::shared_ptr<const Clip> clip, std::int64_t call_time, std::int64_t now,
                                        Released* released, Placement* placed) {
  if (paused_) Resume(now);
  // A click long after the last starts a new run: the delay an anchor left to the run before
  // it goes.
  constexpr std::int64_t kNewRunNs = 2'000'000'000;  // longer than the slowest beat
  const bool new_run = last_play_ < 0 || now - last_play_ > kNewRunNs;
  if (!anchored_ && new_run) extra_ns_ = 0;
  last_play_ = now;
  const std::int64_t earliest = Earliest(now, options_.safety_ns);
  ClockFit line = clock_.Fit();
  std::int64_t latency = latency_ns_ + extra_ns_;
  const bool first_after_resume = resumed_ && !anchored_;
  if (first_after_resume) {
    // Nothing says yet when the server plays again: the click goes just beyond what it may take
    // at once, as if it had resumed right now.
    line.ready = true;
    line.ref_time = resume_time_ + latency_ns_;
    line.ref_frame = stop_read_ + read_ahead_ + Frames(options_.safety_ns + options_.resume_margin_ns);
    latency = latency_ns_;
  } else if (anchored_) {
    line.ready = true;
    line.ref_time = anchor_call_ + latency_ns_;
    line.ref_frame = anchor_frame_;
    latency = latency_ns_;
  }
  if (line.frames_per_second <= 0) line.frames_per_second = options_.format.rate;
  // A second is as far ahead as a click is held.
  // Where the reports scatter over the server's period (PipeWire), each click counts from the one
  // before: the line's noise from one report to the next would be heard in the intervals. Where
  // they lie on a line (PulseAudio), the line is followed: its place is sure, and the sink's rate
  // moves as clients come and go (a 10 ms client moves a null sink's by about 200 ppm at once),
  // which counting on would follow only over seconds. So is a line not yet trusted.
  constexpr FollowRules kFollowLine{.pull = 1};
  const bool follow_line = Unsettled(now) || clock_.Tight();
  Placement p = PlaceAfter(before_, line, call_time, latency, earliest, std::max(earliest, Rendered()) + options_.format.rate,
                           &before_, follow_line ? kFollowLine : FollowRules{});
  const double max_late = Frames(options_.max_late_ns);
  if (p.late && static_cast<double>(p.frame) - p.target > max_late) p.dropped = true;
  if (options_.silent_until_settled && !latency_fixed_) p.dropped = true;
  if (placed) *placed = p;
  if (p.dropped) {
    released->push_back(std::move(clip));
    return {};
  }
  // The clicks after this one go at their distance from it while the line is not yet trusted.
  // A run's first click while the line is not trusted anchors the clicks after it.
  if (!anchored_ && (first_after_resume || (new_run && Unsettled(now)))) {
    anchored_ = true;
    anchor_frame_ = static_cast<double>(p.frame);
    anchor_call_ = call_time;
    extra_estimate_ns_ = static_cast<double>(extra_ns_);
  }
  return clicks_.Start(std::move(clip), p.frame, std::min(earliest, Rendered()), released);
}

ServerStream::Change ServerStream::Stop(std::int64_t now, Released* released) {
  const std::int64_t earliest = Earliest(now, options_.stop_safety_ns);
  return clicks_.Silence(earliest, std::min(earliest, Rendered()), released);
}

}  // namespace winapi
