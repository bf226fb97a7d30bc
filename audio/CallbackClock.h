#pragma once
// The SDL output's clock: maps the monotonic clock to stream frames from the times at which the
// audio callback was entered. A single callback's time is noisy (the server wakes us in steps of
// its own block), so the map is a least-squares line over the last seconds, and its slope is the
// stream's real rate: sound servers run a little off the nominal rate.
#include <cstddef>
#include <cstdint>

#include "audio/Placement.h"
#include "audio/Ring.h"

namespace audio {

class CallbackClock {
 public:

  // nominal_rate: the stream's rate as it was opened, frames per second.
  explicit CallbackClock(double nominal_rate);

  // time_ns: when the callback was entered; frame: frames rendered before it.
  void AddCallback(std::int64_t time_ns, std::int64_t frame);
  const ClockFit& Fit() const { return fit_; }
  void Reset();

  static constexpr std::size_t kCapacity = 2048;

 private:
  struct Record {
    std::int64_t time;
    std::int64_t frame;
  };
  void Refit();
  bool Jumped(std::size_t window, std::int64_t min_ns, double* limit) const;

  double nominal_rate_;
  Ring<Record, kCapacity> records_;
  bool started_ = false;
  std::int64_t open_time_ = 0;
  std::int64_t last_time_ = 0;
  std::int64_t last_frame_ = 0;
  double prior_rate_;
  double known_rate_;   // the rate known before these callbacks: nominal, or from before a reset
  double steady_rate_;  // the rate clicks count at (ClockFit::steady_frames_per_second)
  Ring<double, 16> offsets_;  // distances of the last callbacks from the line, ns
  double residual_sd_ = 0;    // of the callbacks in the window, ns
  std::size_t since_odd_gap_ = 1000;
  bool stepped_ = false;  // refitting from a jump on, with the rate from before it
  bool armed_ = false;    // a rate and the callbacks' scatter are known: jumps can be told
  ClockFit fit_;
};

}  // namespace audio
