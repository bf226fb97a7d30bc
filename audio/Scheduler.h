#pragma once
// Where every output's clicks go, and when its stream may go quiet: the rules all outputs share,
// on the timing reports each output gives. The output itself only does its device's I/O.
//
// Two kinds of device fit:
// - write-ahead (a PulseAudio-protocol server): the stream keeps a deep queue at the server (a
//   short stall of the machine never runs it dry), and a click goes straight into that queue: the
//   frames from the click's place on are sent again, written over what the server holds but has
//   not read yet. Its timing reports say how far the server has read and what its sink holds
//   (ServerClock fits the line). A Stop writes silence over the queue the same way, from the first
//   frame the server has not read.
// - pull (SDL's callback, an event-driven device): the device asks for each buffer as it plays it,
//   and what it was given is final. The times of its requests are its timing (CallbackClock).
//
// A click's place is its call time plus one fixed latency, on the line that the reports give;
// where those scatter (PipeWire) or move from one callback to the next (pull), counted from the
// click before it (PlaceAfter), so the line's noise from report to report is not heard. A
// click that can only go far later than that is left out. A few seconds after the last click
// (IdleAt) the output may stop its device (cork the stream, close the device); the next click
// resumes it. Whatever the device does on resuming (a server starts at its next period, a
// suspended sink wakes, a new device starts), the stream's frames play on from where it stopped,
// one after another: the first click after a resume, or in a stream whose timing is still
// settling, is placed a safe distance after what the device may take at once, and the clicks
// after it at their calls' distance from it. That anchor holds until the reports have shown where
// the resumed stream plays for a while (or the stream jumps); from then on the clicks go by the
// fitted line again, with the anchor's delay kept, so no interval in between moves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <optional>

#include "audio/CallbackClock.h"
#include "audio/ClickStream.h"
#include "audio/Clip.h"
#include "audio/Placement.h"
#include "audio/ServerClock.h"

namespace audio {

// One timing report as the scheduler took it, for measurements.
struct TimingRecord {
  std::int64_t time = 0;  // ns, monotonic
  double frame = 0;       // the frame then playing (write-ahead) or asked for first (pull)
  int jumps = 0;          // jumps the clock had seen after it
};

// What the scheduler placed and the reports it took, kept for measurements by whoever owns it
// across streams (an output), and written by the scheduler only. Its owner's lock guards it.
class ScheduleLog {
 public:
  static constexpr std::size_t kMaxPlacements = 8192;
  ScheduleLog() { placements_.reserve(kMaxPlacements); }
  void Placed(const Placement& p) {
    if (placements_.size() < placements_.capacity()) placements_.push_back(p);
  }
  void Reported(const TimingRecord& r) {
    if (reports_.size() < reports_.capacity()) reports_.push_back(r);
  }
  // Swaps in an empty record of the room wanted, allocated by the caller outside its lock.
  void SwapPlacements(std::vector<Placement>& with) { placements_.swap(with); }
  void SwapReports(std::vector<TimingRecord>& with) { reports_.swap(with); }

 private:
  std::vector<Placement> placements_;
  std::vector<TimingRecord> reports_;  // none until someone asks for them
};

class Scheduler {
 public:
  enum class Model { kWriteAhead, kPull };
  // What an output or a test chooses; every other figure is the scheduler's own.
  struct Options {
    ClipFormat format;
    Model model = Model::kWriteAhead;
    // From a call to its click. Write-ahead, 0: the server's read-ahead plus safety and margin,
    // fixed once the reports have shown that read-ahead for a while. Pull: required (the
    // device's buffer period plus a margin).
    std::int64_t latency_ns = 0;
    // A stream that replaces one (the server came back): a sink that has just started reads far
    // ahead and settles unevenly, and a click placed meanwhile is heard out of step with the ones
    // after it. So clicks are left out until the latency is fixed (pull: until the line is
    // fitted), which comes sooner then, so the beat is heard again soon after the server is back.
    bool replaces = false;
    // No click for this long and nothing left sounding: the stream may go quiet (IdleAt).
    std::int64_t idle_ns = 5'000'000'000;
  };
  using Change = ClickStream::Change;
  using Released = ClickStream::Released;

  // log: where placements and reports go, or null.
  Scheduler(const Options& options, ScheduleLog* log);

  // Write-ahead: a timing report: at time_ns (monotonic) the server had read `read` frames of
  // the stream and its sink held `sink_latency` frames not yet played; the sink may hold up to
  // `configured`.
  void Report(std::int64_t time_ns, double read, double sink_latency, double configured = 0);
  // Pull: at time_ns (monotonic) the device asks for the frames after those rendered so far;
  // then Next renders them.
  void Pulled(std::int64_t time_ns) { Pulled(time_ns, Rendered()); }
  // Pull, on a device whose clock says where it plays (WASAPI's IAudioClock): at time_ns it was
  // playing frame `played` of the stream. The line then maps time to the frame heard, so the
  // latency covers what the device holds beyond it.
  void Pulled(std::int64_t time_ns, std::int64_t played);
  // The stream was moved to another sink or suspended: its timing starts over from the next
  // report.
  void TimingChanged();

  // Whether the stream may go quiet at `now`: no click for idle_ns, and none still sounding.
  // Quiet, the output stops its device and says so (Pause).
  bool IdleAt(std::int64_t now) const;
  // The server stops reading the stream (it was corked) at `now`; reports until the next click
  // are left out, as they say nothing of playback.
  void Pause(std::int64_t now);
  // Where it stopped: the frames it had read by then. Until this comes the place is estimated
  // (pull: it is known, what was rendered).
  void PausedAt(double read);
  bool Paused() const { return paused_; }
  // A Play while paused resumes the stream (the caller uncorks it after sending the change, or
  // has opened its device again).

  // Pull, on a device that takes as much as it is given (WASAPI's buffer): of the `room` frames it
  // has room for at time_ns, how many to give it, so that the stream reaches no further than a
  // click called then can go (within a run, where the clicks count to; else held_ns beyond where
  // the line puts time_ns), but never less than room less max_trim_ns, so that a line gone astray
  // cannot starve it. A position that moves in coarse steps at a timer's irregular times (Wine's)
  // lies ahead of its line just after a step, by some ms: filled from there, the stream would
  // hold frames that a click placed at the latency must go to.
  std::size_t Due(std::int64_t time_ns, std::size_t room, std::int64_t held_ns, std::int64_t max_trim_ns) const;
  // Renders the frames the device asks for, after those sent so far.
  void Next(std::size_t frames, float* out) { clicks_.Next(frames, out); }
  // Places clip for a call at call_time (now: the time of this call). Write-ahead: the frames of
  // the change were sent already and must be sent again, from Render. A click too late to place
  // is not started (placed->dropped).
  Change Play(std::shared_ptr<const Clip> clip, std::int64_t call_time, std::int64_t now, Released* released,
              Placement* placed);
  Change Stop(std::int64_t now, Released* released);
  void Render(const Change& change, float* out) const {
    clicks_.Render(change.from, static_cast<std::size_t>(change.to - change.from), out);
  }

  std::int64_t Rendered() const { return clicks_.Rendered(); }
  // Whether anything is still to sound at or after frame `at`.
  bool SoundsFrom(std::int64_t at) const { return clicks_.SoundsFrom(at); }
  std::int64_t LatencyNs() const { return latency_ns_; }
  // What this run of clicks is heard after its calls beyond LatencyNs(), as its anchor set it.
  std::int64_t ExtraNs() const { return extra_ns_; }
  bool Anchored() const { return anchored_; }
  bool LatencyFixed() const { return latency_fixed_; }
  const ClockFit& Fit() const { return server_ ? server_->Fit() : callbacks_->Fit(); }
  // Frames the device may take at once beyond the line, and how widely its reports scatter
  // above it (0 for a device that pulls).
  double Lead() const { return server_ ? server_->Lead() : 0; }
  double Scatter() const { return server_ ? server_->Scatter() : 0; }
  // Whether the reports lie on a line (as PulseAudio's and a pull device's do) rather than
  // scatter over a period.
  bool Tight() const { return server_ ? server_->Tight() : true; }
  // The first frame that can still be changed at `now`, a write taking `safety_ns` to arrive.
  // Pull: the next frame to render.
  std::int64_t Earliest(std::int64_t now, std::int64_t safety_ns) const;

 private:
  void Resume(std::int64_t now);
  // Whether the line is not yet trusted for a first click: the latency is not fixed, or the
  // reports since the start, a resume, a timing change or a jump span less than kAnchorNs.
  bool Unsettled(std::int64_t now) const;
  // Frames the server may take at once beyond the line: its sink's read-ahead, or a whole period
  // where it reads by periods (its reports scatter over one).
  double ReadAhead() const;
  void ReleaseAnchor();
  // What the line puts the run's clicks beyond their calls plus the latency, lately.
  double AnchorExtra() const;
  double Frames(std::int64_t ns) const { return static_cast<double>(ns) * 1e-9 * options_.format.rate; }
  // After each report: the run since the last jump, the latency, the anchor.
  void Reported(std::int64_t time_ns);
  bool Pull() const { return options_.model == Model::kPull; }

  Options options_;
  ScheduleLog* log_;
  // One of the two, by the model.
  std::optional<ServerClock> server_;
  std::optional<CallbackClock> callbacks_;
  ClickStream clicks_;
  std::int64_t latency_ns_;
  bool latency_fixed_;
  std::int64_t settle_ns_;
  std::int64_t first_report_ = -1;
  bool line_seen_ = false;      // the line has been fitted once on this stream
  bool sink_reported_ = false;  // the server says its sink holds frames (PipeWire's never does)
  double configured_ = 0;       // the sink latency the server said it configured, lately
  std::int64_t last_play_ = -1;
  std::int64_t timing_since_ = -1;  // first report since the start, a resume or a timing change
  // Paused: where the server stopped reading (estimated until PausedAt), and how much it reads at
  // once, as it was before.
  bool paused_ = false;
  double stop_read_ = 0;
  bool stop_known_ = false;
  double read_ahead_ = 0;
  // Resumed, and no report yet that shows the server reading again.
  bool resumed_ = false;
  std::int64_t resume_time_ = 0;
  // The anchor: the frame a click went to, for its call; the clock's jumps as timing_since_ was
  // set.
  bool anchored_ = false;
  double anchor_frame_ = 0;
  std::int64_t anchor_call_ = 0;
  int anchor_jumps_ = 0;
  double extra_estimate_ns_ = 0;
  std::int64_t extra_ns_ = 0;
  PlacedBefore before_;  // the last click placed, which the next counts from
};

}  // namespace audio
