#pragma once
// What the PulseAudio-protocol output does with its stream, without the client library, so that
// tests can run it against a simulated server.
//
// The stream keeps a deep queue at the server (a short stall of the machine never runs it dry),
// and a click goes straight into that queue: the frames from the click's place on are sent again,
// written over what the server holds but has not read yet. Its place is its call time plus one
// fixed latency, on the line that the server's timing reports give (ServerClock); where those
// scatter, counted from the click before it (PlaceAfter), so the line's noise from report to
// report is not heard. A Stop writes
// silence over the queue the same way, from the first frame the server has not read.
//
// A few seconds after the last click the stream goes quiet: the output corks it, and the server
// stops reading it where it stands. The next click resumes it. Whatever the server does on
// resuming (it starts at its next period, a suspended sink wakes), the stream's frames play on
// from where it stopped, one after another: the first click after a resume, or in a stream whose
// timing is still settling, is placed a safe distance after what the server may read at once, and
// the clicks after it at their calls' distance from it. That anchor holds until the reports have
// shown where the resumed stream plays for a while (or the stream jumps); from then on the clicks
// go by the fitted line again, with the anchor's delay kept, so no interval in between moves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "winapi/sound/ClickStream.h"
#include "winapi/sound/Clip.h"
#include "winapi/sound/Placement.h"
#include "winapi/sound/pulse/ServerClock.h"

namespace winapi {

class ServerStream {
 public:
  struct Options {
    ClipFormat format;
    // From a call to its click at the server; 0: the server's read-ahead plus safety and
    // margin, fixed once the reports have shown that read-ahead for a while.
    std::int64_t latency_ns = 0;
    // How long a write may take to reach the server before it reads the frames written; a Stop
    // takes less, since silence that comes a moment late only lets the click sound that much on.
    std::int64_t safety_ns = 2'000'000;
    std::int64_t stop_safety_ns = 500'000;
    // On top of safety in the latency, for the errors of the line.
    std::int64_t margin_ns = 2'000'000;
    // Reports seen before the latency is fixed: long enough that the sink has settled on the
    // latency asked of it (it starts further ahead).
    std::int64_t settle_ns = 1'500'000'000;
    // Clicks are left out until the latency is fixed. For a stream that replaces one (the
    // server came back): a sink that has just started reads far ahead and settles unevenly,
    // and a click placed meanwhile is heard out of step with the ones after it.
    bool silent_until_settled = false;
    // A click that cannot go within this of its place is not played: a sink that has just woken
    // may read a second ahead, and a click that late would sound among the next beats.
    std::int64_t max_late_ns = 30'000'000;
    std::int64_t min_latency_ns = 3'000'000;
    std::int64_t max_latency_ns = 60'000'000;
    // No click for this long and nothing left sounding: the stream may go quiet (IdleAt).
    std::int64_t idle_ns = 5'000'000'000;
    // How long the reports must have shown the stream playing before its line is trusted over an
    // anchor: about the span PipeWire's scattered reports need to find the edge of its steps.
    std::int64_t anchor_ns = 2'000'000'000;
    // After a resume, the first click this much beyond the earliest frame it may take, and the
    // reports of this long left out.
    std::int64_t resume_margin_ns = 500'000;
    std::int64_t resume_skip_ns = 250'000'000;
    ServerClock::Options clock;
  };
  using Change = ClickStream::Change;
  using Released = ClickStream::Released;

  explicit ServerStream(const Options& options);

  // A timing report: at time_ns (monotonic) the server had read `read` frames of the stream and
  // its sink held `sink_latency` frames not yet played; the sink may hold up to `configured`.
  void Report(std::int64_t time_ns, double read, double sink_latency, double configured = 0);
  // The stream was moved to another sink or suspended: its timing starts over from the next
  // report.
  void TimingChanged();

  // Whether the stream may go quiet at `now`: no click for idle_ns, and none still sounding.
  bool IdleAt(std::int64_t now) const;
  // The server stops reading the stream (it was corked) at `now`; reports until the next click
  // are left out, as they say nothing of playback.
  void Pause(std::int64_t now);
  // Where it stopped: the frames it had read by then. Until this comes the place is estimated.
  void PausedAt(double read);
  bool Paused() const { return paused_; }
  // A Play while paused resumes the stream (the caller uncorks it after sending the change).

  // Renders the frames the server asks for, after those sent so far.
  void Next(std::size_t frames, float* out) { clicks_.Next(frames, out); }
  // Places clip for a call at call_time (now: the time of this call). The frames of the change
  // were sent already and must be sent again, from Render. A click too late to place is not
  // started (placed->dropped).
  Change Play(std::shared_ptr<const Clip> clip, std::int64_t call_time, std::int64_t now, Released* released,
              Placement* placed);
  Change Stop(std::int64_t now, Released* released);
  void Render(const Change& change, float* out) const {
    clicks_.Render(change.from, static_cast<std::size_t>(change.to - change.from), out);
  }

  std::int64_t Rendered() const { return clicks_.Rendered(); }
  std::int64_t LatencyNs() const { return latency_ns_; }
  // What this run of clicks is heard after its calls beyond LatencyNs(), as its anchor set it.
  std::int64_t ExtraNs() const { return extra_ns_; }
  bool Anchored() const { return anchored_; }
  bool LatencyFixed() const { return latency_fixed_; }
  const ClockFit& Fit() const { return clock_.Fit(); }
  const ServerClock& Clock() const { return clock_; }
  // The first frame that can still be changed at `now`, a write taking `safety_ns` to arrive.
  std::int64_t Earliest(std::int64_t now, std::int64_t safety_ns) const;

 private:
  void Resume(std::int64_t now);
  // Whether the line is not yet trusted for a first click: the latency is not fixed, or the
  // reports since the start, a resume, a timing change or a jump span less than anchor_ns.
  bool Unsettled(std::int64_t now) const;
  // Frames the server may take at once beyond the line: its sink's read-ahead, or a whole period
  // where it reads by periods (its reports scatter over one).
  double ReadAhead() const;
  void ReleaseAnchor();
  double Frames(std::int64_t ns) const { return static_cast<double>(ns) * 1e-9 * options_.format.rate; }

  Options options_;
  ServerClock clock_;
  ClickStream clicks_;
  std::int64_t latency_ns_;
  bool latency_fixed_;
  std::int64_t first_report_ = -1;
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

}  // namespace winapi
