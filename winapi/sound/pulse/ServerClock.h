#pragma once
// Where the server's playback of our stream stands, as a line from the monotonic clock to stream
// frames, fitted to the server's own timing reports.
//
// Each report says which frame was playing at a moment of the server's clock (its read index
// less the sink's latency) and how far the server had read. Late reports only ever say playback
// is further behind than it is, so the line runs along the reports' lower envelope (in frames
// heard less the nominal rate's, `u`):
// - PulseAudio's reports lie on a line within microseconds, and its sink's rate moves as clients
//   come and go: the line is the lower hull of the last fraction of a second, rate and place
//   both from there;
// - PipeWire's move in steps of its graph period, so they scatter over a whole period above the
//   line through the steps' edges, on a steady clock: the rate from a long slope of the lowest
//   report in each bin, the place from the lowest over a couple of seconds.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "winapi/sound/Placement.h"
#include "winapi/sound/Ring.h"

namespace winapi {

class ServerClock {
 public:
  struct Options {
    double nominal_rate = 48000;
    // The real rate is the slope of the envelope over this span, from its lowest report in
    // each bin, taken within each stretch between jumps; below min_rate_span_ns of such
    // stretches the last known rate holds.
    std::int64_t rate_window_ns = 16'000'000'000;
    std::int64_t rate_bin_ns = 500'000'000;
    // Reports newer than this are left out of the rate, so a jump is found and cut off before
    // it can bend the slope.
    std::int64_t rate_lag_ns = 1'000'000'000;
    std::int64_t min_rate_span_ns = 1'000'000'000;
    // Where reports lie on a line: the hull's span, and how close to it most must lie.
    std::int64_t tight_window_ns = 600'000'000;
    double close_frames = 8;
    // Where they scatter: the envelope's span.
    std::int64_t wide_window_ns = 2'000'000'000;
    // A report this far below the envelope means the stream's timeline jumped ahead.
    double drop_frames = 6;
    // Playback fell behind the line (it stalled, or the server waited for data):
    // - where reports lie on the line, shown by this many in a row above it;
    std::size_t tight_run = 3;
    // - where they scatter over a period, by reports further above it than one step of the
    //   reports has been lately (which no period change makes them), twice in a row;
    std::size_t wide_run = 2;
    // - or, for a slip smaller than a period, by the lowest report of the last half second
    //   lying above the envelope before it by this plus an eighth of the scatter (less would
    //   be chance now and then, with a report every dozen milliseconds).
    std::int64_t slip_window_ns = 500'000'000;
    std::size_t slip_reports = 16;
    double slip_frames = 12;
    // How far back the read-ahead is looked at.
    std::int64_t lead_window_ns = 1'000'000'000;
    std::size_t min_reports = 3;
  };

  ServerClock() : ServerClock(Options{}) {}
  explicit ServerClock(const Options& options);

  // time_ns: the monotonic time of the report; heard: the frame then playing; taken: frames the
  // server had read from the stream.
  void Add(std::int64_t time_ns, double heard, double taken);
  // A new stream: start over, keeping only the rate.
  void Reset();
  // The stream moved to another sink: what the reports said is out of date, but the line stands
  // until the next report sets it anew.
  void Restart();

  const ClockFit& Fit() const { return fit_; }
  // Frames the server reads ahead of the line, at most, lately (0 where it reads only what is
  // due, as PipeWire's reports say).
  double Lead() const { return lead_; }
  // How widely the reports scatter above the line, in frames: about a graph period on PipeWire,
  // a few frames on PulseAudio.
  double Scatter() const { return scatter_; }
  std::size_t Reports() const { return reports_.Size(); }
  // Whether the reports lie on a line (as PulseAudio's do) rather than scatter over a period.
  bool Tight() const { return tight_; }

  static constexpr std::size_t kCapacity = 4096;

 private:
  struct Report {
    std::int64_t time;  // relative to base_time_
    double u;           // frames the nominal rate puts at `time`, less the frame heard
    double lead;        // taken less the line at `time`, as the line stood when it came
  };
  void Refit();
  void FitRate(std::int64_t newest);
  void Jumped(std::int64_t now);
  struct Bin {
    int segment;        // stretches between jumps are numbered
    std::int64_t time;  // of the lowest report
    double u;
  };
  double Envelope(std::int64_t time) const { return offset_ + slope_ * static_cast<double>(time - offset_time_); }
  // The lower hull of the reports of the tight window: false with too few.
  bool TightLine(const Report& newest, double* slope, double* at_newest) const;

  Options options_;
  Ring<Report, kCapacity> reports_;
  bool based_ = false;
  std::int64_t base_time_ = 0;
  double base_frame_ = 0;
  double drift_ = 0;  // du/dt, frames per ns, over the long run: the nominal rate less the real one
  bool drift_known_ = false;  // measured once: the fit's steady rate
  double slope_ = 0;  // du/dt of the line in use
  bool tight_ = false;  // the reports lie on a line
  double offset_ = 0;
  std::int64_t offset_time_ = 0;
  double scatter_ = 0;
  bool scatter_known_ = false;
  double lead_ = 0;
  std::size_t run_ = 0;  // reports in a row above the envelope
  bool placed_ = false;  // ready once since the last Reset: a jump leaves the rate and a report
  std::deque<Bin> bins_;
  std::vector<double> scratch_;
  int segment_ = 0;
  double last_heard_ = 0;
  Ring<double, 4> steps_;  // the last rises of the frame heard, from report to report
  ClockFit fit_;
};

}  // namespace winapi
