#include "audio/CallbackClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace audio {

namespace {

// The first callbacks after opening come at irregular gaps while the server fills up.
constexpr std::int64_t kWarmupNs = 300'000'000;
// Long, since the rate holds steady and the error at the line's newest end shrinks with it;
// jumps and stalls cut it short anyway.
constexpr std::int64_t kWindowNs = 8'000'000'000;
constexpr std::size_t kMinRecords = 16;
constexpr std::int64_t kMinSpanNs = 200'000'000;
// The slope counts as the stream's rate once it rests on this span. After a jump the rate
// from before it is kept until the refit spans kRerateSpanNs: jumps come in bursts, and a
// slope across an unseen small one is off by far more than the drift it would follow.
constexpr std::int64_t kRateSpanNs = 1'000'000'000;
constexpr std::int64_t kRerateSpanNs = 4'000'000'000;
// No callback for this long: the stream stalled; what came before says nothing any more.
constexpr std::int64_t kGapNs = 250'000'000;
// The stream jumps when the server runs dry: it plays silence in between, and from then on
// every callback comes later for its frame. A jump shows as the mean distance of the last
// callbacks from the line exceeding kStepSigmas standard errors and a floor, tested over a
// few callbacks for big jumps and over more for smaller ones. It is looked for only after a
// callback that came more than kGateNs off its time, since the server runs dry only when we
// are late: otherwise the callbacks' phase against the server's block just slides by (a
// sawtooth one block high), and the long fit averages that out, as it does jumps of one block.
constexpr std::size_t kFastWindow = 3;
constexpr std::int64_t kFastMinNs = 2'500'000;
constexpr std::size_t kStepWindow = 8;
constexpr std::int64_t kStepMinNs = 1'500'000;
constexpr double kStepSigmas = 4;
constexpr std::int64_t kGateNs = 2'000'000;
// The rate clicks count at: the slope weighed against the rate known before it by how sure it
// is, as a share of the rate, against kDrift, about how far a real stream runs from nominal. A
// stream woken in steps of its server's period (PipeWire's, under Wine, 1.7 ms apart) gives a
// slope hundreds of ppm off over its first seconds. A slope this many of its errors off counts
// at once, if it is also more than kFarShare off: such a stream is far off nominal indeed (SDL's
// file writer runs 3 % slow), where a young slope on coarse, wandering steps can be 1 % off.
constexpr double kDrift = 100e-6;
constexpr double kFarErrors = 5;
constexpr double kFarShare = 0.02;

}  // namespace

CallbackClock::CallbackClock(double nominal_rate)
    : nominal_rate_(nominal_rate), prior_rate_(nominal_rate), known_rate_(nominal_rate), steady_rate_(nominal_rate) {}

void CallbackClock::Reset() {
  known_rate_ = steady_rate_;
  records_.Clear();
  started_ = false;
  offsets_.Clear();
  stepped_ = false;
  fit_.ready = false;
}

void CallbackClock::AddCallback(std::int64_t time_ns, std::int64_t frame) {
  if (started_ && (time_ns - last_time_ > kGapNs || time_ns <= last_time_ || frame < last_frame_)) {
    Reset();
    ++fit_.jumps;
  }
  if (!started_) {
    started_ = true;
    open_time_ = time_ns;
    last_time_ = time_ns;
    last_frame_ = frame;
  }

  // A jump needs a callback that came far off its time: the server ran dry because we were
  // late (or caught up early). Without one, a shift of the callbacks is the server's own block
  // pattern sliding by, which the long fit averages out.
  if (fit_.ready) {
    const double expected = static_cast<double>(frame - last_frame_) * 1e9 / fit_.frames_per_second;
    if (std::abs(static_cast<double>(time_ns - last_time_) - expected) > static_cast<double>(kGateNs))
      since_odd_gap_ = 0;
    else if (since_odd_gap_ < 1000)
      ++since_odd_gap_;
  }
  last_time_ = time_ns;
  last_frame_ = frame;
  if (time_ns - open_time_ < kWarmupNs) return;

  if (fit_.ready && armed_ && (kGateNs == 0 || since_odd_gap_ < 2 * kStepWindow)) {
    offsets_.Push(static_cast<double>(time_ns) - fit_.TimeOf(static_cast<double>(frame)));
    double limit = 0;
    if (Jumped(kFastWindow, kFastMinNs, &limit) ||
        Jumped(kStepWindow, kStepMinNs, &limit)) {
      // The jump came where the offsets turned to its side; keep the records from there on.
      std::size_t since = 0;
      while (since < offsets_.Size() && (offsets_.Newest(since) > 0) == (offsets_.Newest() > 0) &&
             std::abs(offsets_.Newest(since)) > limit / 2) {
        ++since;
      }
      const std::size_t keep = std::max<std::size_t>(since, 1) - 1;  // the new one comes below
      records_.KeepNewest(keep);
      offsets_.Clear();
      stepped_ = true;
      ++fit_.jumps;
    }
  }

  records_.Push({time_ns, frame});
  Refit();
}

bool CallbackClock::Jumped(std::size_t window, std::int64_t min_ns, double* limit) const {
  window = std::min(window, offsets_.kCapacity);
  if (window == 0 || offsets_.Size() < window) return false;
  double mean = 0;
  for (std::size_t i = 0; i < window; ++i) mean += offsets_.Newest(i);
  mean /= static_cast<double>(window);
  // The line itself is uncertain too, the more so the fewer callbacks it rests on.
  const double n = static_cast<double>(std::max<std::size_t>(records_.Size(), 1));
  *limit = std::max(static_cast<double>(min_ns),
                    kStepSigmas * residual_sd_ * std::sqrt(1.0 / static_cast<double>(window) + 1.0 / n));
  return std::abs(mean) > *limit;
}

void CallbackClock::Refit() {
  const Record newest = records_.Newest();
  while (records_.Size() > 1 && newest.time - records_.At(0).time > kWindowNs) records_.DropOldest(1);
  const std::int64_t span = newest.time - records_.At(0).time;
  const bool enough = records_.Size() >= kMinRecords && span >= kMinSpanNs;
  // After a jump the rate is still known; the offset alone needs only a few callbacks.
  if (!enough && !(stepped_ && records_.Size() >= 2)) {
    fit_.ready = false;
    return;
  }
  if (enough && span >= kRerateSpanNs) stepped_ = false;

  // Relative to the newest record, so the sums stay small and exact in double.
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < records_.Size(); ++i) {
    mx += static_cast<double>(records_.At(i).frame - newest.frame);
    my += static_cast<double>(records_.At(i).time - newest.time);
  }
  mx /= static_cast<double>(records_.Size());
  my /= static_cast<double>(records_.Size());

  double rate = prior_rate_;
  // A short span gives a poor slope: better the rate measured before a jump, if there is one.
  if (enough && ((span >= kRateSpanNs && !stepped_) || !armed_)) {
    // Record i about the means.
    const auto centred = [&](std::size_t i) {
      return std::pair{static_cast<double>(records_.At(i).frame - newest.frame) - mx,
                       static_cast<double>(records_.At(i).time - newest.time) - my};
    };
    // Time on frames: the frame counts are exact, the times carry the noise.
    double sxx = 0, sxy = 0, syy = 0;
    for (std::size_t i = 0; i < records_.Size(); ++i) {
      const auto [dx, dy] = centred(i);
      sxx += dx * dx;
      sxy += dx * dy;
      syy += dy * dy;
    }
    const double fitted = sxy > 0 ? 1e9 * sxx / sxy : 0;
    // A slope far off the nominal rate is no drift but a broken stream: keep the last good rate.
    if (std::abs(fitted / nominal_rate_ - 1) < 0.05) {
      rate = fitted;
      const double residual = std::max(0.0, syy - sxy * sxy / sxx);
      if (span >= kRateSpanNs) {
        prior_rate_ = rate;
        residual_sd_ = std::sqrt(residual / static_cast<double>(records_.Size()));
        armed_ = true;
      }
      // The slope's standard error, as a share of the rate, widened by how much each report's
      // distance from the line follows the one before (the lag-one correlation): reports that
      // wander together (Wine's timer) say less than as many independent ones.
      const double n = static_cast<double>(records_.Size());
      const double slope = sxy / sxx;
      double lagged = 0, before = 0;
      for (std::size_t i = 0; i < records_.Size(); ++i) {
        const auto [dx, dy] = centred(i);
        const double e = dy - slope * dx;
        if (i > 0) lagged += e * before;
        before = e;
      }
      const double rho = residual > 0 ? std::clamp(lagged / residual, 0.0, 0.98) : 0.0;
      const double error =
          std::sqrt(residual / std::max(1.0, n - 2) * sxx) / sxy * std::sqrt((1 + rho) / (1 - rho));
      const double weight = std::abs(fitted / known_rate_ - 1) > std::max(kFarErrors * error, kFarShare)
                                ? 1.0
                                : kDrift * kDrift / (kDrift * kDrift + error * error);
      steady_rate_ = known_rate_ + (fitted - known_rate_) * weight;
    }
  }
  fit_.steady_frames_per_second = steady_rate_;
  // Where the line crosses the newest record's frame, as an offset in ns from its time.
  const double ns_per_frame = 1e9 / rate;
  const double offset = my - mx * ns_per_frame;
  fit_.ready = true;
  fit_.frames_per_second = rate;
  fit_.ref_time = newest.time;
  fit_.ref_frame = static_cast<double>(newest.frame) - offset / ns_per_frame;
}

}  // namespace audio
