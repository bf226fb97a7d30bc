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
  struct Options {
    double nominal_rate = 48000;
    // The first callbacks after opening come at irregular gaps while the server fills up.
    std::int64_t warmup_ns = 300'000'000;
    // Long, since the rate holds steady and the error at the line's newest end shrinks with it;
    // jumps and stalls cut it short anyway.
    std::int64_t window_ns = 8'000'000'000;
    std::size_t min_records = 16;
    std::int64_t min_span_ns = 200'000'000;
    // The slope counts as the stream's rate once it rests on this span. After a jump the rate
    // from before it is kept until the refit spans rerate_span_ns: jumps come in bursts, and a
    // slope across an unseen small one is off by far more than the drift it would follow.
    std::int64_t rate_span_ns = 1'000'000'000;
    std::int64_t rerate_span_ns = 4'000'000'000;
    // No callback for this long: the stream stalled; what came before says nothing any more.
    std::int64_t gap_ns = 250'000'000;
    // The stream jumps when the server runs dry: it plays silence in between, and from then on
    // every callback comes later for its frame. A jump shows as the mean distance of the last
    // callbacks from the line exceeding step_sigmas standard errors and a floor, tested over a
    // few callbacks for big jumps and over more for smaller ones. It is looked for only after a
    // callback that came more than gate_ns off its time, since the server runs dry only when we
    // are late: otherwise the callbacks' phase against the server's block just slides by (a
    // sawtooth one block high), and the long fit averages that out, as it does jumps of one block.
    std::size_t fast_window = 3;
    std::int64_t fast_min_ns = 2'500'000;
    std::size_t step_window = 8;
    std::int64_t step_min_ns = 1'500'000;
    double step_sigmas = 4;
    std::int64_t gate_ns = 2'000'000;
  };

  explicit CallbackClock(const Options& options);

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

  Options options_;
  Ring<Record, kCapacity> records_;
  bool started_ = false;
  std::int64_t open_time_ = 0;
  std::int64_t last_time_ = 0;
  std::int64_t last_frame_ = 0;
  double prior_rate_;
  Ring<double, 16> offsets_;  // distances of the last callbacks from the line, ns
  double residual_sd_ = 0;    // of the callbacks in the window, ns
  std::size_t since_odd_gap_ = 1000;
  bool stepped_ = false;  // refitting from a jump on, with the rate from before it
  bool armed_ = false;    // a rate and the callbacks' scatter are known: jumps can be told
  ClockFit fit_;
};

}  // namespace audio
