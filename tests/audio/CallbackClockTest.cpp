// The time-to-frame map fed with callback times as a sound server produces them: a rate a little
// off nominal, callbacks snapped to the server's block, scheduling noise, late wake-ups, the
// irregular start, and the stream's jumps.
#include "audio/CallbackClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using audio::ClockFit;
using audio::CallbackClock;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kT0 = 1'000'000 * kMs;  // an arbitrary monotonic start

struct Server {
  double rate = 48000;        // true frames per second of the stream
  int buffer = 512;           // frames per callback
  double grid = 0;            // the server wakes us only at its block boundaries, in frames (0: anywhen)
  double noise_ms = 0;        // gaussian wake-up noise
  double late_share = 0;      // share of callbacks woken up to late_ms late
  double late_ms = 0;
  unsigned seed = 1;
};

struct Callback {
  std::int64_t time;
  std::int64_t frame;
};

// The stream's truth: frame f becomes due at kT0 + f / rate (+ slip once the slip has happened).
struct Stream {
  Server server;
  double slip_at_ms = -1;  // from this time on the stream plays everything slip_ms later
  double slip_ms = 0;

  double DueTime(double frame) const {
    double t = static_cast<double>(kT0) + frame / server.rate * 1e9;
    if (slip_at_ms >= 0 && t >= static_cast<double>(kT0) + slip_at_ms * 1e6) t += slip_ms * 1e6;
    return t;
  }
  // The frame due at time t, on the truth line in force at t.
  double TrueFrame(double t) const {
    double base = t - static_cast<double>(kT0);
    if (slip_at_ms >= 0 && base >= (slip_at_ms + slip_ms) * 1e6) base -= slip_ms * 1e6;
    return base * 1e-9 * server.rate;
  }

  std::vector<Callback> Callbacks(double seconds) const {
    std::mt19937 rng(server.seed);
    std::normal_distribution<double> noise(0, server.noise_ms * 1e6);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Callback> out;
    // Opening: a burst to fill the server, then a long first gap.
    out.push_back({kT0 - 40 * kMs, 0});
    out.push_back({kT0 - 39 * kMs, server.buffer});
    double last = 0;
    for (std::int64_t f = 2 * server.buffer;; f += server.buffer) {
      // The server notices that our buffer ran low only at the end of one of its own blocks.
      const double at = server.grid > 0 ? std::ceil(static_cast<double>(f) / server.grid) * server.grid
                                        : static_cast<double>(f);
      double t = DueTime(at);
      if (server.noise_ms > 0) t += std::abs(noise(rng));
      if (unit(rng) < server.late_share) t += unit(rng) * server.late_ms * 1e6;
      t = std::max(t, last + 1000);  // callbacks never overtake each other
      last = t;
      if (t > static_cast<double>(kT0) + seconds * 1e9) break;
      out.push_back({static_cast<std::int64_t>(t), f});
    }
    return out;
  }
};

struct Errors {
  double mean_ms = 0;
  double sd_ms = 0;
  double spread_ms = 0;  // largest distance from the mean
  double beat_ms = 0;    // largest change over a quarter second: what an interval is off by
  int not_ready = 0;
};

// Feeds the callbacks and, after each one from `from_ms` on, asks where a sound called now would
// go with a latency of 14 ms: that is the placement the output makes.
Errors Measure(const Stream& run, CallbackClock& clock, double seconds, double from_ms) {
  std::vector<std::pair<std::int64_t, double>> errors;
  Errors e;
  for (const Callback& cb : run.Callbacks(seconds)) {
    clock.AddCallback(cb.time, cb.frame);
    if (static_cast<double>(cb.time - kT0) < from_ms * 1e6) continue;
    const ClockFit& fit = clock.Fit();
    if (!fit.ready) {
      ++e.not_ready;
      continue;
    }
    const std::int64_t at = cb.time + 14 * kMs;
    errors.emplace_back(at, (fit.FrameAt(at) - run.TrueFrame(static_cast<double>(at))) / run.server.rate * 1e3);
  }
  if (errors.empty()) return e;
  for (auto& [t, x] : errors) e.mean_ms += x;
  e.mean_ms /= static_cast<double>(errors.size());
  for (auto& [t, x] : errors) {
    e.spread_ms = std::max(e.spread_ms, std::abs(x - e.mean_ms));
    e.sd_ms += (x - e.mean_ms) * (x - e.mean_ms);
  }
  e.sd_ms = std::sqrt(e.sd_ms / static_cast<double>(errors.size()));
  for (std::size_t i = 0, j = 0; i < errors.size(); ++i) {
    while (j < errors.size() && errors[j].first < errors[i].first + 250 * kMs) ++j;
    if (j < errors.size()) e.beat_ms = std::max(e.beat_ms, std::abs(errors[j].second - errors[i].second));
  }
  return e;
}

struct SteadyCase {
  std::string name;
  Server server;
  double nominal = 48000;
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyStream : public ::testing::TestWithParam<SteadyCase> {};

// Placement from the fit must move with the true stream: a constant offset (the mean of the
// wake-up delay) is harmless, any wobble of it is heard as uneven beats.
TEST_P(SteadyStream, PlacesWithinAFractionOfAMillisecondAndFindsTheRealRate) {
  Stream run{GetParam().server};
  CallbackClock clock(GetParam().nominal);
  const Errors e = Measure(run, clock, 12, 3000);
  EXPECT_EQ(e.not_ready, 0);
  EXPECT_LT(e.sd_ms, 0.03);
  EXPECT_LT(e.spread_ms, 0.1);
  EXPECT_LT(e.beat_ms, 0.05);
  EXPECT_LT(std::abs(e.mean_ms), 2.5);  // no more than the server's block plus late wake-ups
  EXPECT_EQ(clock.Fit().jumps, 0);
  EXPECT_NEAR(clock.Fit().frames_per_second / run.server.rate, 1.0, 2e-5);  // the offset is 300 to 1000 ppm
  // The rate clicks count at comes to it too, from the nominal one it starts at.
  EXPECT_NEAR(clock.Fit().steady_frames_per_second / run.server.rate, 1.0, 2e-5);
}

INSTANTIATE_TEST_SUITE_P(
    ClockServers, SteadyStream,
    ::testing::Values(
        // rate, buffer, server block, noise ms, late share, late ms
        SteadyCase{"Fast500ppmOn2msBlocks", {48024, 512, 96, 0.05, 0.02, 3.0, 1}},
        SteadyCase{"Fast1000ppmOnOddBlocks", {48048, 384, 63, 0.03, 0.01, 2.0, 2}},
        SteadyCase{"Slow300ppmNoisy", {47985.6, 512, 0, 0.3, 0.0, 0.0, 3}},
        SteadyCase{"NominalClean", {48000, 480, 0, 0, 0, 0, 4}},
        SteadyCase{"BlockOfTheBuffersSize", {48024, 480, 480, 0.05, 0.02, 2.0, 5}},
        SteadyCase{"Rate44100Fast", {44122, 441, 100, 0.05, 0.02, 2.0, 6}, 44100}),
    [](const auto& info) { return info.param.name; });

TEST(CallbackClock, IsNotReadyBeforeItHasSeenTheStreamSettle) {
  CallbackClock clock(48000);
  EXPECT_FALSE(clock.Fit().ready);
  Stream run{{48000, 512, 0, 0, 0, 0, 1}};
  const auto cbs = run.Callbacks(1);
  std::size_t i = 0;
  // The opening burst and everything in the warm-up count for nothing.
  for (; i < cbs.size() && cbs[i].time < kT0 + 250 * kMs; ++i) {
    clock.AddCallback(cbs[i].time, cbs[i].frame);
    EXPECT_FALSE(clock.Fit().ready) << "callback " << i;
  }
  for (; i < cbs.size(); ++i) clock.AddCallback(cbs[i].time, cbs[i].frame);
  ASSERT_TRUE(clock.Fit().ready);
  // The burst was 40 ms early for its frames; had it counted, the line would be off by far more.
  EXPECT_NEAR(clock.Fit().FrameAt(kT0 + 900 * kMs), run.TrueFrame(static_cast<double>(kT0 + 900 * kMs)), 2.0);
}

TEST(CallbackClock, ConversionsAreInverse) {
  ClockFit fit{true, 48012.5, kT0, 123456.75};
  for (double f : {0.0, 123456.75, 1e7, 5e9}) EXPECT_NEAR(fit.FrameAt(static_cast<std::int64_t>(fit.TimeOf(f))), f, 1e-3);
  EXPECT_NEAR(fit.FrameAt(kT0 + 1'000'000'000), 123456.75 + 48012.5, 1e-6);
}

struct SlipCase {
  std::string name;
  double slip_ms;
  double settle_ms;  // placements this long after the slip are right again
};

void PrintTo(const SlipCase& c, std::ostream* os) { *os << c.name; }

class StreamSlip : public ::testing::TestWithParam<SlipCase> {};

// The server ran dry and played silence: every later frame is heard that much later. A fit that
// only slowly forgets would misplace beats for seconds.
TEST_P(StreamSlip, RecoversQuickly) {
  const SlipCase& c = GetParam();
  Stream run{{48024, 512, 96, 0.05, 0.0, 0.0, 7}, 5000, c.slip_ms};
  CallbackClock clock(48000);
  const Errors before = Measure(run, clock, 4.9, 3000);
  const Errors after = Measure(run, clock, 9, 5000 + c.slip_ms + c.settle_ms);
  EXPECT_LT(before.spread_ms, 0.1);
  EXPECT_LT(std::abs(after.mean_ms - before.mean_ms), 0.1) << "placements stay off after the slip";
  EXPECT_LT(after.spread_ms, 0.15);
  EXPECT_LT(after.beat_ms, 0.1);
  EXPECT_GE(clock.Fit().jumps, 1);
  EXPECT_NEAR(clock.Fit().frames_per_second / run.server.rate, 1.0, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(ClockSlips, StreamSlip,
                         ::testing::Values(SlipCase{"Big", 6.5, 60}, SlipCase{"Medium", 3.0, 80},
                                           SlipCase{"Backwards", -4.0, 60}),
                         [](const auto& info) { return info.param.name; });

TEST(CallbackClock, StartsOverAfterAStall) {
  CallbackClock clock(48000);
  Stream run{{48000, 512, 0, 0, 0, 0, 1}};
  for (const Callback& cb : run.Callbacks(2)) clock.AddCallback(cb.time, cb.frame);
  ASSERT_TRUE(clock.Fit().ready);
  // A second of nothing, then the stream goes on from where it was: the old line is no guide.
  const std::int64_t resume = kT0 + 3000 * kMs;
  const std::int64_t frame0 = 2 * 48000;
  clock.AddCallback(resume, frame0);
  EXPECT_FALSE(clock.Fit().ready);
  for (int k = 1; k < 100; ++k) clock.AddCallback(resume + k * 512 * 1'000'000'000LL / 48000, frame0 + 512 * k);
  ASSERT_TRUE(clock.Fit().ready);
  EXPECT_NEAR(clock.Fit().FrameAt(resume + 1000 * kMs), static_cast<double>(frame0 + 48000), 1.0);
}

// Under Wine the position moves in steps of 10 ms at its driver's timer, whose lateness wanders
// for a second at a time, and is seen at looks 2.1 ms apart. The young slope of such a stream is
// hundreds of ppm off and its reports are far from independent, so its error, reckoned as if
// they were, is too small: the rate the clicks count at must not take that slope for the
// stream's over its first seconds.
TEST(CallbackClock, AYoungStreamInWanderingCoarseStepsCountsNearItsRealRate) {
  double worst = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-0.8, 0.8);
    CallbackClock clock(48000);
    std::int64_t position = 0, last = -1, tick = kT0;
    double lateness_ms = 2;
    for (std::int64_t look = kT0; look < kT0 + 6000 * kMs; look += 2'100'000) {
      while (tick + static_cast<std::int64_t>(lateness_ms * kMs) <= look) {
        position += 480;
        tick += 10 * kMs;
        lateness_ms = std::clamp(lateness_ms + step(random), 0.0, 8.0);
      }
      if (position == last) continue;
      last = position;
      clock.AddCallback(look, position);
      if (look - kT0 >= 1000 * kMs && clock.Fit().ready)
        worst = std::max(worst, std::abs(clock.Fit().steady_frames_per_second / 48000 - 1));
    }
  }
  // Without the correlation and the floor of the far rule: over 3,000 ppm, past 3 s still.
  EXPECT_LT(worst, 500e-6);
}

TEST(CallbackClock, IgnoresARateFarFromNominal) {
  // A stream that delivers at half speed is broken, not drifting: keep to the nominal rate.
  CallbackClock clock(48000);
  for (int k = 0; k < 400; ++k) clock.AddCallback(kT0 + k * 20 * kMs, 480LL * k);
  ASSERT_TRUE(clock.Fit().ready);
  EXPECT_DOUBLE_EQ(clock.Fit().frames_per_second, 48000);
}

}  // namespace
