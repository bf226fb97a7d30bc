// Clicks placed from the one before them (PlaceAfter), on a line that wanders by some frames
// from one click to the next as a line fitted to scattered reports does: the intervals keep their
// calls' spacing, the delay stays near the line's, and whatever moves the stream under the line
// starts the count afresh from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/Placement.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr double kRate = 48000;
constexpr std::int64_t kLatency = 10 * kMs;
constexpr std::int64_t kSpacing = 250 * kMs;  // 240 beats a minute
constexpr int kClicks = 80;
constexpr int kAt = 40;  // the click the event comes before

// What the line and the calls do at each click.
struct World {
  audio::ClockFit line{true, kRate, 0, 0, 0};
  std::int64_t call = 1000 * kMs;
  std::int64_t latency = kLatency;
  std::int64_t earliest_from_target = -4800;  // the earliest frame, from the line's target
};

struct Case {
  std::string name;
  double wander = 3;  // frames the line moves, one way and back, from click to click (Wander)
  std::function<void(World&)> event = {};
  bool starts_afresh = false;  // the click after the event goes where the line puts it
  bool late = false;           // ...at the earliest frame, as its target has gone by
  // Intervals off their calls' spacing by more than a frame and a little, outside the event.
  double interval_frames = 1.5;
  // How far the delay may stray from the line's, where it has not wandered off for good.
  double delay_frames = 4;
  audio::FollowRules rules = {};
};

// What a pulling device's clicks follow by: a bounded draw, and jumps of its clock counted
// through where they moved it little.
constexpr audio::FollowRules kPulling{.max_off_ns = 5 * kMs, .max_draw_ns = 50'000, .across_jumps = true};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Where the line stands at click k, off its course: none at the first click and at the event's,
// so the count starts from the course there.
double Wander(int k, double frames) {
  const int phase = k % 4;
  return phase == 1 ? frames : phase == 3 ? -frames : 0;
}

class FollowingClicks : public ::testing::TestWithParam<Case> {};

TEST_P(FollowingClicks, KeepTheirCallsSpacingAndTheLinesDelay) {
  const Case& c = GetParam();
  World w;
  audio::PlacedBefore before;
  std::vector<audio::Placement> placed;
  std::vector<double> on_line;  // where the line without its wander puts each click
  std::vector<std::int64_t> calls;
  std::vector<double> rates;
  for (int k = 0; k < kClicks; ++k) {
    if (k == kAt && c.event) c.event(w);
    audio::ClockFit line = w.line;
    line.ref_frame += Wander(k, c.wander);
    const double exact = w.line.FrameAt(w.call + w.latency);
    const auto earliest = static_cast<std::int64_t>(exact) + w.earliest_from_target;
    placed.push_back(audio::PlaceAfter(before, line, w.call, w.latency, earliest, earliest + 48000, &before, c.rules));
    on_line.push_back(line.FrameAt(w.call + w.latency));
    calls.push_back(w.call);
    rates.push_back(w.line.frames_per_second);
    w.call += kSpacing;
    if (k == kAt && c.late) w.earliest_from_target = -4800;  // one late click only
  }

  for (int k = 1; k < kClicks; ++k) {
    if (k == kAt || (c.late && k == kAt + 1)) continue;
    const double spacing = static_cast<double>(calls[k] - calls[k - 1]) * 1e-9 * rates[k];
    EXPECT_NEAR(static_cast<double>(placed[k].frame - placed[k - 1].frame), spacing, c.interval_frames)
        << "interval to click " << k;
  }
  const audio::Placement& after = placed[kAt];
  if (c.starts_afresh) {
    EXPECT_FALSE(after.followed);
    EXPECT_NEAR(after.target, on_line[kAt], 1e-6) << "where the line puts it";
  } else {
    EXPECT_TRUE(after.followed);
  }
  if (c.late) {
    EXPECT_TRUE(after.late);
    // The click after a late one still counts from where that one should have gone.
    const double two = 2 * static_cast<double>(kSpacing) * 1e-9 * kRate;
    EXPECT_NEAR(static_cast<double>(placed[kAt + 1].frame - placed[kAt - 1].frame), two, c.interval_frames);
  }
  // Tempo: the run's clicks are as far apart, all told, as their calls, but for what the delay
  // moved by meanwhile.
  const double all = static_cast<double>(calls.back() - calls[kAt + 2]) * 1e-9 * w.line.frames_per_second;
  EXPECT_NEAR(static_cast<double>(placed.back().frame - placed[kAt + 2].frame), all, 1 + c.delay_frames);
  // The delay follows the line: near its target without the wander, also at the end.
  for (int k = kAt + 2; k < kClicks; ++k) {
    const double wanderless = on_line[k] - Wander(k, c.wander);
    EXPECT_NEAR(placed[k].target, wanderless, c.delay_frames) << "click " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Placement, FollowingClicks,
    ::testing::Values(
        // A line wandering by 3 frames either way: placed on it, intervals would be up to 3 off;
        // of 20, an eighth is heard.
        Case{"TheLinesWanderIsNotHeard"},
        Case{"ABigWanderIsNotHeardEither", 20, nullptr, false, false, 4, 8},
        // The output saw its stream jump (an underrun, a move, a resume): its new line counts.
        Case{"AJumpStartsAfresh", 3,
             [](World& w) {
               w.line.ref_frame -= 960;
               ++w.line.jumps;
             },
             true},
        // The stream moved under a line that did not see a jump: far off, the line counts.
        Case{"ALineFarOffStartsAfresh", 3, [](World& w) { w.line.ref_frame -= 480; }, true},
        // A latency step takes the clicks to the new delay at once.
        Case{"ANewLatencyStartsAfresh", 3, [](World& w) { w.latency += kMs / 2; }, true},
        // A pause longer than the slowest beat: a new run, from the line.
        Case{"ALongPauseStartsAfresh", 3, [](World& w) { w.call += 3'000 * kMs; }, true},
        // The line moves by less than a jump: the clicks come to it over some clicks, an eighth of
        // the way at the first.
        Case{"ASmallMoveIsCaughtUpSlowly", 3, [](World& w) { w.line.ref_frame += 24; }, false, false, 4, 26},
        // The line's rate changes a little: the intervals follow it, and the delay stays.
        Case{"ARateChangeIsFollowed", 3, [](World& w) {
               w.line.ref_frame = w.line.FrameAt(w.call);
               w.line.ref_time = w.call;
               w.line.frames_per_second = kRate * (1 + 50e-6);
             }},
        // A click whose target has gone by starts at the earliest frame.
        Case{"ALateClickStartsAtTheEarliest", 3, [](World& w) { w.earliest_from_target = 100; }, false, true},
        // A line that moves by 2.5 ms from click to click (a young line on Wine's coarse
        // position): with the draw bounded, no interval moves by more than the bound twice over.
        Case{"ALineMovingByMillisecondsIsNotHeardWithTheDrawBounded", 120, nullptr, false, false, 6, 6, kPulling},
        // A jump its clock called that moved the line by half a millisecond is counted through,
        // and caught up with over some clicks; one of a period starts afresh as before.
        Case{"OnAPullingDeviceASmallJumpIsCountedThrough", 3,
             [](World& w) {
               w.line.ref_frame += 24;
               ++w.line.jumps;
             },
             false, false, 4, 26, kPulling},
        Case{"OnAPullingDeviceAJumpOfAPeriodStartsAfresh", 3,
             [](World& w) {
               w.line.ref_frame -= 960;
               ++w.line.jumps;
             },
             true, false, 1.5, 4, kPulling}),
    [](const auto& info) { return info.param.name; });

// The stream runs at another rate than the clock's steady one says (it changed, and the steady
// rate is slow to follow): the clicks come to the line's rate and delay, smoothly, and stay there.
TEST(FollowingClicks, ComeToTheRateTheLineRunsAt) {
  audio::ClockFit line{true, kRate * (1 + 300e-6), 0, 0, 0};
  line.steady_frames_per_second = kRate;
  audio::PlacedBefore before;
  std::int64_t call = 1000 * kMs;
  double last_frame = 0, last_interval = 0, worst = 0;
  for (int k = 0; k < 200; ++k, call += kSpacing) {
    const auto p = audio::PlaceAfter(before, line, call, kLatency, 0, 1 << 30, &before);
    ASSERT_EQ(p.followed, k > 0) << k;
    const double off = p.target - line.FrameAt(call + kLatency);
    worst = std::max(worst, std::abs(off));
    const double interval = static_cast<double>(p.frame) - last_frame;
    // No step: from one interval to the next the count changes by a few frames at most.
    if (k >= 2) {
      EXPECT_NEAR(interval, last_interval, 4.0) << k;
    }
    if (k >= 150) {
      EXPECT_NEAR(off, 0, 0.5) << "the delay is the line's again, click " << k;
      EXPECT_NEAR(interval, kSpacing * 1e-9 * line.frames_per_second, 1.0) << "at the line's rate, click " << k;
    }
    last_interval = interval;
    last_frame = static_cast<double>(p.frame);
  }
  EXPECT_LT(worst * 1e3 / kRate, 1.0) << "ms the delay strayed, at most";
}

}  // namespace
