#include "audio/Scheduler.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

// How long a write may take to reach the server before it reads the frames written; a Stop takes
// less, since silence that comes a moment late only lets the click sound that much on.
constexpr std::int64_t kSafetyNs = 2'000'000;
constexpr std::int64_t kStopSafetyNs = 500'000;
// On top of safety in the latency, for the errors of the line.
constexpr std::int64_t kMarginNs = 2'000'000;
// Reports seen before the latency is fixed: long enough that the sink has settled on the latency
// asked of it (it starts further ahead); sooner for a stream that replaces one.
constexpr std::int64_t kSettleNs = 1'500'000'000;
constexpr std::int64_t kReplacingSettleNs = 750'000'000;
// A click that cannot go within this of its place is not played: a sink that has just woken may
// read a second ahead, and a click that late would sound among the next beats.
constexpr std::int64_t kMaxLateNs = 30'000'000;
constexpr std::int64_t kMinLatencyNs = 3'000'000;
constexpr std::int64_t kMaxLatencyNs = 60'000'000;
// How long the reports must have shown the stream playing before its line is trusted over an
// anchor: about the span PipeWire's scattered reports need to find the edge of its steps, and
// past a new device's warm-up and a second of line.
constexpr std::int64_t kAnchorNs = 2'000'000'000;
// After a resume, the first click this much beyond the earliest frame it may take, and the
// reports of this long left out.
constexpr std::int64_t kResumeMarginNs = 500'000;
constexpr std::int64_t kResumeSkipNs = 250'000'000;
// A click long after the last starts a new run: longer than the slowest beat.
constexpr std::int64_t kNewRunNs = 2'000'000'000;

// A pulling device's line, young, moves by milliseconds from one click to the next where its
// reports come in coarse steps at a timer's irregular times (Wine's position: 10 ms, a few ms
// off): its clicks are drawn to it by a few frames at most, and a line that moved by less than
// half such a step, or a jump its clock called for no more than that, is counted through. What
// the stream slipped by for real shows in the delay, not in the intervals after it.
constexpr FollowRules kPullRules{.max_off_ns = 5'000'000, .max_draw_ns = 50'000, .across_jumps = true};

std::int64_t FramesToNs(double frames, int rate) { return static_cast<std::int64_t>(std::ceil(frames * 1e9 / rate)); }
}  // namespace

Scheduler::Scheduler(const Options& options, ScheduleLog* log)
    : options_(options),
      log_(log),
      clicks_(options.format),
      latency_ns_(options.latency_ns > 0 ? options.latency_ns : kMaxLatencyNs / 4),
      // A pulling device takes only what is due: its latency is known from the start.
      latency_fixed_(options.latency_ns > 0 || options.model == Model::kPull),
      settle_ns_(options.replaces ? kReplacingSettleNs : kSettleNs) {
  if (Pull()) {
    callbacks_.emplace(options.format.rate);
  } else {
    server_.emplace(options.format.rate);
  }
}

void Scheduler::Report(std::int64_t time_ns, double read, double sink_latency, double configured) {
  // A corked stream stands still; and after a resume, until the server reads again, it has not
  // started yet: a report then would put playback behind where it will be.
  // The first reports after a resume run ahead of playback (the server reads a burst as it
  // starts): they would set the line too far on, and lead it to a jump later.
  if (!server_ || paused_ || (resumed_ && (read <= stop_read_ || time_ns - resume_time_ < kResumeSkipNs))) return;
  ServerClock& clock = *server_;
  clock.Add(time_ns, read - sink_latency, read);
  if (configured > 0) configured_ = configured;
  if (!latency_fixed_ && clock.Fit().ready) {
    // Until fixed, the latency follows the read-ahead seen so far, so early clicks are not late.
    // Where the server reports what its sink holds, the sink's configured latency is what it may
    // read ahead at most, also once a client that asked for less has left; where it never does,
    // the read-ahead seen is all there is to go by.
    sink_reported_ = sink_reported_ || sink_latency > 0;
    // Where reports move in steps of the server's period, the line through the steps' edges says
    // when frames are due, not when within its period the server copies them: half a period more.
    const double ahead = (sink_reported_ && configured > 0 ? configured : clock.Lead()) + clock.Scatter() / 2;
    const std::int64_t need = FramesToNs(ahead, options_.format.rate) + kSafetyNs + kMarginNs;
    constexpr std::int64_t kStep = 500'000;  // a round figure, so runs compare
    latency_ns_ = std::clamp((need + kStep - 1) / kStep * kStep, kMinLatencyNs, kMaxLatencyNs);
    if (first_report_ >= 0 && time_ns - first_report_ >= settle_ns_) latency_fixed_ = true;
  }
  if (log_) log_->Reported({time_ns, read - sink_latency, clock.Fit().jumps});
  Reported(time_ns);
}

void Scheduler::Pulled(std::int64_t time_ns, std::int64_t played) {
  // Closed, the device asks for nothing; opened again, its first requests before the click that
  // resumes the stream say nothing of where that click plays.
  if (!callbacks_ || paused_) return;
  callbacks_->AddCallback(time_ns, played);
  if (log_) log_->Reported({time_ns, static_cast<double>(played), callbacks_->Fit().jumps});
  Reported(time_ns);
}

void Scheduler::Reported(std::int64_t time_ns) {
  if (first_report_ < 0) first_report_ = time_ns;
  resumed_ = false;
  // The line is trusted from kAnchorNs of reports since the start, a resume or the last jump.
  const ClockFit& fit = Fit();
  line_seen_ = line_seen_ || fit.ready;
  if (timing_since_ < 0 || fit.jumps != anchor_jumps_) {
    timing_since_ = time_ns;
    anchor_jumps_ = fit.jumps;
  }
  // An anchor holds through jumps: the stream's frames play on one after another, and a line
  // refitted after a jump is the less sure of the two.
  if (anchored_ && fit.ready && !Unsettled(time_ns)) {
    extra_estimate_ns_ = AnchorExtra();
    ReleaseAnchor();
  }
}

double Scheduler::AnchorExtra() const {
  // Measured at the last click of the run rather than at its first: the clicks counted on from
  // it at a rate a little off the line's, and the line then goes on from where they got to.
  const bool last = before_.ready && before_.call_time >= anchor_call_;
  const double frame = last ? before_.target : anchor_frame_;
  const std::int64_t call = last ? before_.call_time : anchor_call_;
  return Fit().TimeOf(frame) - static_cast<double>(call + latency_ns_);
}

void Scheduler::ReleaseAnchor() {
  if (!anchored_) return;
  anchored_ = false;
  // A line that puts the anchor's click far off is no measure of it.
  extra_ns_ = std::clamp<std::int64_t>(std::llround(extra_estimate_ns_), -latency_ns_, kMaxLatencyNs);
  // The line with this delay puts the next click where the anchor did: it follows on from the last.
  if (before_.latency_ns == latency_ns_) before_.latency_ns = latency_ns_ + extra_ns_;
}

void Scheduler::TimingChanged() {
  if (anchored_ && Fit().ready) extra_estimate_ns_ = AnchorExtra();
  ReleaseAnchor();
  if (server_) server_->Restart();
  if (callbacks_) callbacks_->Reset();
  timing_since_ = -1;
}

bool Scheduler::Unsettled(std::int64_t now) const {
  return !latency_fixed_ || timing_since_ < 0 || now - timing_since_ < kAnchorNs;
}

double Scheduler::ReadAhead() const {
  // A pulling device takes a buffer at once, which the latency covers.
  if (Pull()) return Frames(latency_ns_);
  return std::max({sink_reported_ ? configured_ : 0.0, Lead(), Scatter()});
}

bool Scheduler::IdleAt(std::int64_t now) const {
  if (paused_) return false;
  const std::int64_t since = last_play_ >= 0 ? last_play_ : first_report_;
  if (since < 0 || now - since < options_.idle_ns) return false;
  // What the sink still holds of a sound counts: a tenth of a second back is more than it holds.
  // A pulling device has played what it was given by the time it asks for more.
  const ClockFit& fit = Fit();
  std::int64_t heard = 0;
  if (Pull()) {
    heard = clicks_.Rendered();
  } else if (fit.ready) {
    heard = static_cast<std::int64_t>(fit.FrameAt(now - 100'000'000));
  }
  return !clicks_.SoundsFrom(heard);
}

void Scheduler::Pause(std::int64_t now) {
  if (paused_) return;
  anchored_ = false;  // the run is over: its delay goes with it
  read_ahead_ = ReadAhead();
  // Until the server says where it stopped: at most what it could have read by now.
  stop_read_ = static_cast<double>(Earliest(now, kSafetyNs));
  stop_known_ = Pull();
  paused_ = true;
  resumed_ = false;
}

void Scheduler::PausedAt(double read) {
  if (!paused_) return;
  stop_read_ = read;
  stop_known_ = true;
}

void Scheduler::Resume(std::int64_t now) {
  paused_ = false;
  resumed_ = true;
  resume_time_ = now;
  // A pulling device rendered silence from its opening until now: the stream goes on after it.
  if (Pull()) stop_read_ = static_cast<double>(clicks_.Rendered());
  if (server_) server_->Restart();
  // A device opened again: its clock starts over with its first requests, the rate kept.
  if (callbacks_) callbacks_->Reset();
  timing_since_ = -1;
}

std::int64_t Scheduler::Earliest(std::int64_t now, std::int64_t safety_ns) const {
  // What was given to a pulling device is final, and it asks for nothing more before its next
  // request.
  if (Pull()) return clicks_.Rendered();
  // Paused, the server reads nothing; resumed, it reads on from where it stopped, as fast as it
  // can have since, and may take what it reads at once.
  if (paused_) return static_cast<std::int64_t>(std::ceil(stop_read_));
  if (resumed_)
    return static_cast<std::int64_t>(std::ceil(stop_read_ + Frames(std::max<std::int64_t>(0, now - resume_time_)) +
                                               read_ahead_ + Frames(safety_ns)));
  const ClockFit& fit = Fit();
  // Without a line nothing says what the server has read: only what was never sent is safe.
  if (!fit.ready) return clicks_.Rendered();
  const double safety = Frames(safety_ns);
  return static_cast<std::int64_t>(std::ceil(fit.FrameAt(now) + Lead() + safety));
}

Scheduler::Change Scheduler::Play(std::shared_ptr<const Clip> clip, std::int64_t call_time, std::int64_t now,
                                        Released* released, Placement* placed) {
  if (paused_) Resume(now);
  // A click long after the last starts a new run: the delay an anchor left to the run before
  // it goes.
  const bool new_run = last_play_ < 0 || now - last_play_ > kNewRunNs;
  if (!anchored_ && new_run) extra_ns_ = 0;
  last_play_ = now;
  // A pulling device's next request is the safety already: it renders what is placed by then.
  const std::int64_t safety_ns = Pull() ? 0 : kSafetyNs;
  const std::int64_t earliest = Earliest(now, safety_ns);
  ClockFit line = Fit();
  std::int64_t latency = latency_ns_ + extra_ns_;
  const bool first_after_resume = resumed_ && !anchored_;
  if (first_after_resume) {
    // Nothing says yet when the server plays again: the click goes just beyond what it may take
    // at once, as if it had resumed right now.
    line.ready = true;
    line.ref_time = resume_time_ + latency_ns_;
    line.ref_frame = stop_read_ + read_ahead_ + Frames(safety_ns + (Pull() ? 0 : kResumeMarginNs));
    latency = latency_ns_;
  } else if (anchored_) {
    line.ready = true;
    line.ref_time = anchor_call_ + latency_ns_;
    line.ref_frame = anchor_frame_;
    latency = latency_ns_;
    // A pulling device's young line has a slope far from sure (Wine's position moves in steps of
    // 10 ms at a timer's times): the anchor's clicks count on at the steady rate, not at that.
    if (Pull() && line.steady_frames_per_second > 0) line.frames_per_second = line.steady_frames_per_second;
  }
  if (line.frames_per_second <= 0) line.frames_per_second = options_.format.rate;
  // A second is as far ahead as a click is held.
  // Where the reports scatter over the server's period (PipeWire), each click counts from the one
  // before: the line's noise from one report to the next would be heard in the intervals. Where
  // they lie on a line (PulseAudio), the line is followed: its place is sure, and the sink's rate
  // moves as clients come and go (a 10 ms client moves a null sink's by about 200 ppm at once),
  // which counting on would follow only over seconds. So is a line not yet trusted. A pulling
  // device's line moves from one callback to the next: its clicks count on too.
  constexpr FollowRules kFollowLine{.pull = 1};
  const bool follow_line = !Pull() && (Unsettled(now) || Tight());
  Placement p = PlaceAfter(before_, line, call_time, latency, earliest, std::max(earliest, Rendered()) + options_.format.rate,
                           &before_, follow_line ? kFollowLine : Pull() ? kPullRules : FollowRules{});
  const double max_late = Frames(kMaxLateNs);
  if (p.late && static_cast<double>(p.frame) - p.target > max_late) p.dropped = true;
  // A replacing pulling device starts to play some time after it was started (under Wine, ms
  // after the server came back), which only its fitted line tells: a click placed before then
  // would be heard out of step with the ones after it.
  if (options_.replaces && (Pull() ? !line_seen_ : !latency_fixed_)) p.dropped = true;
  if (placed) *placed = p;
  if (log_) log_->Placed(p);
  if (p.dropped) {
    released->push_back(std::move(clip));
    return {};
  }
  // The clicks after this one go at their distance from it while the line is not yet trusted.
  // A run's first click while the line is not trusted anchors the clicks after it. Not on a
  // pulling device, whose line is fitted within half a second of its first requests: at its
  // first start its rate may be far from the nominal one an anchor would space the clicks by
  // (SDL's file writer runs 3 % slow); after a resume the anchor has the rate measured before.
  const bool unsettled_run = !Pull() && new_run && Unsettled(now);
  if (!anchored_ && (first_after_resume || unsettled_run)) {
    anchored_ = true;
    anchor_frame_ = static_cast<double>(p.frame);
    anchor_call_ = call_time;
    extra_estimate_ns_ = static_cast<double>(extra_ns_);
  }
  return clicks_.Start(std::move(clip), p.frame, std::min(earliest, Rendered()), released);
}

std::size_t Scheduler::Due(std::int64_t time_ns, std::size_t room, std::int64_t held_ns, std::int64_t max_trim_ns) const {
  const ClockFit& fit = Fit();
  if (!Pull() || paused_ || !fit.ready) return room;
  // Within a run the next click goes where the clicks count to, which is the line's place only
  // in the long run: the stream reaches no further than that, less a draw and a rounding.
  double reach = fit.FrameAt(time_ns) + Frames(held_ns);
  const std::int64_t since = time_ns - before_.call_time;
  if (before_.ready && since >= 0 && since <= kPullRules.max_gap_ns)
    reach = before_.target + static_cast<double>(since) * 1e-9 * before_.rate - Frames(kPullRules.max_draw_ns) - 1;
  const double over = static_cast<double>(Rendered()) + static_cast<double>(room) - reach;
  if (over <= 0) return room;
  const auto trim = static_cast<std::size_t>(std::ceil(std::min({over, Frames(max_trim_ns), static_cast<double>(room)})));
  return room - std::min(trim, room);
}

Scheduler::Change Scheduler::Stop(std::int64_t now, Released* released) {
  const std::int64_t earliest = Earliest(now, kStopSafetyNs);
  return clicks_.Silence(earliest, std::min(earliest, Rendered()), released);
}

}  // namespace audio
