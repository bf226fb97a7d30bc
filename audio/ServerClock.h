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
//   report in each bin, the place from the lowest over a couple of seconds. Where the server
//   says its sink holds nothing, it reads between one and two periods ahead of playback, so the
//   edge moves by twice the change when the period changes (a client asking for less joins or
//   leaves) while playback goes on in step: the period, the common measure of the reports'
//   steps, is taken out of the reports.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/Placement.h"
#include "audio/Ring.h"

namespace audio {

class ServerClock {
 public:

  // nominal_rate: the stream's rate as it was opened, frames per second.
  explicit ServerClock(double nominal_rate = 48000);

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
    double taken;       // frames read by then, less base_frame_
    double step;        // frames heard since the report before, where whole; 0 otherwise
  };
  void Refit();
  void FitRate(std::int64_t newest);
  void Jumped(std::int64_t now);
  // The server's period from the steps of the frame heard, and the share of it taken out of
  // the reports; see the top.
  bool FollowPeriod(double step);  // true: a longer period than before
  // Add, or (held) a report that waited being taken now.
  void Take(std::int64_t time_ns, double heard, double taken, bool held);
  void AddToBin(std::int64_t t, double u);
  struct Held {
    std::int64_t time_ns;
    double heard, taken;
  };
  struct Bin {
    int segment;        // stretches between jumps are numbered
    std::int64_t time;  // of the lowest report
    double u;
  };
  double Envelope(std::int64_t time) const { return offset_ + slope_ * static_cast<double>(time - offset_time_); }
  // The lower hull of the reports of the last `window`: false with fewer than `fewest`.
  bool TightLine(const Report& newest, std::int64_t window, std::size_t fewest, double* slope,
                 double* at_newest) const;

  double nominal_rate_;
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
  double last_heard_ = 0;  // of the last report that came, for the period's steps
  double steps_from_ = 0;  // of the last report taken, for steps_
  Ring<double, 4> steps_;  // the last rises of the frame heard, from report to report
  Ring<std::int64_t, 16> whole_steps_;  // the same, where whole frames and the sink holds nothing
  double period_ = 0;       // the server's period as the steps show it; 0: none seen
  double first_period_ = 0;  // the period when the stream started, which the line is set by
  double period_shift_ = 0;  // frames added to each report's u for the period's change since
  std::vector<Held> held_;  // reports that wait for a longer period to show
  double held_period_ = 0;   // the period when they began to
  ClockFit fit_;
};

}  // namespace audio
