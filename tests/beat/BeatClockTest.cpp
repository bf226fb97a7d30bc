#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "SimHost.h"
#include "beat/BeatClock.h"

namespace {

constexpr std::int64_t kMicro = 1'000'000;  // counts per second of a microsecond counter
constexpr std::int64_t kNano = 1'000'000'000;

std::vector<std::int64_t> Intervals(const std::vector<std::int64_t>& times) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
  return out;
}

TEST(IntervalRule, MultipliesBeforeDividing) {
  struct Case {
    std::int64_t frequency;
    std::int32_t tempo;
    std::int64_t interval;
  };
  const Case cases[] = {
      {100, 70, 85},    // 60 (frequency per beat first) or 0 (60 div 70 first) would be wrong
      {400, 240, 100}, {400, 120, 200}, {400, 40, 600},
      {0, 120, 0},      // tempo events before the first Start
      {kNano, 40, 1'500'000'000}, {kNano, 190, 315'789'473},  // truncated toward zero
      {10'000'000, 240, 2'500'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(beat::IntervalRule(c.frequency, c.tempo), c.interval) << c.frequency << " " << c.tempo;
}

TEST(CappedSleep, EndsAMarginBeforeTheBeat) {
  const std::int64_t margin = 1000;  // 1 ms at a microsecond counter
  struct Case {
    std::int64_t left;
    std::uint32_t ms;
  };
  const Case cases[] = {
      {0, 0}, {500, 0}, {1000, 0}, {1999, 0},  // less than margin plus a millisecond: spin
      {2000, 1}, {2999, 1}, {10'500, 9},
      {51'000, 50}, {51'001, 50}, {900'000, 50},  // never more than the 50 ms sleep
  };
  for (const auto& c : cases) EXPECT_EQ(beat::CappedSleepMs(c.left, kMicro, margin), c.ms) << c.left;
  EXPECT_EQ(beat::CappedSleepMs(5000, 0, 0), 0u);
}

// Stops the loop from inside the pump of the given pass.
void StopAtPump(SimHost& h, int pump) {
  h.on_pump = [&h, pump](int n) {
    if (n == pump) h.PressStart();
  };
}

TEST(BeatLoop, ElapsedEqualToTheIntervalSoundsTheBeat) {
  // 400 counts per second at 240: interval 100, sleep threshold 20.
  SimHost h(400);
  h.tempo_text = "240";
  h.scripted_readings = {0, 99, 100, 150};
  StopAtPump(h, 3);
  h.PressStart();
  ASSERT_EQ(h.clicks.size(), 2u);  // the first beat at once, then the tie at 100
  EXPECT_EQ(h.clicks[1], 100);
  EXPECT_EQ(h.caption, "Start");
}

TEST(BeatLoop, ElapsedEqualToTheThresholdDoesNotSleep) {
  SimHost h(400);
  h.tempo_text = "240";
  h.scripted_readings = {0, 20, 21, 21};
  StopAtPump(h, 2);
  h.PressStart();
  // The pass at 20 spins; the one at 21 sleeps, capped to end before the beat (79 counts left).
  ASSERT_EQ(h.sleeps.size(), 1u);
  EXPECT_EQ(h.sleeps[0], 50u);
  EXPECT_EQ(h.pumps, 2);
}

TEST(BeatLoop, StartStepOrderAndFirstClickWithoutStop) {
  SimHost h(kMicro);
  h.now = 12345;
  StopAtPump(h, 1);
  h.PressStart();
  EXPECT_EQ(h.CounterFrequency, kMicro);
  EXPECT_EQ(h.BeatsPerMinute, 120);
  EXPECT_EQ(h.BeatInterval, 500'000);
  ASSERT_EQ(h.clicks.size(), 1u);
  EXPECT_EQ(h.clicks[0], 12345);
  // The only stop is the Stop step's own.
  EXPECT_EQ(h.stops.size(), 1u);
  EXPECT_EQ(h.Tag, 1);
}

// A run at a steady tempo with a realistic pass cost and sleep overshoot: the capped sleep
// keeps every interval within a pass of the nominal one, where an uncapped 50 ms sleep would
// stretch it to the next multiple of a sleep.
TEST(BeatLoop, CappedSleepKeepsTheTempo) {
  for (const std::int32_t tempo : {40, 120, 190, 230, 240}) {
    SimHost h(kNano);
    h.tempo_text = std::to_string(tempo);
    h.pass_cost = 3'000;             // 3 us per pass
    h.sleep_overshoot = 120'000;     // 120 us past every sleep
    h.At(h.Seconds(30), [&h] { h.PressStart(); });
    h.PressStart();
    const auto iv = Intervals(h.clicks);
    ASSERT_GT(iv.size(), 10u) << tempo;
    const std::int64_t nominal = beat::IntervalRule(kNano, tempo);
    for (const auto d : iv) {
      EXPECT_GE(d, nominal) << tempo;
      EXPECT_LE(d, nominal + 2 * h.pass_cost) << tempo;
    }
    // Every sleep ended before the beat fell due: no pass found the beat late by a sleep.
    for (const auto ms : h.sleeps) EXPECT_LE(ms, 50u);
  }
}

// Lateness is never made up, so a beat found late by part of a pump makes the tempo slow by it;
// under Wine a pump asks Wine's server and costs about 0.1 ms. A pass that sees the beat due
// sooner than the last pump took waits for it instead, for at most the finish limit.
TEST(BeatLoop, APumpsCostDoesNotMakeTheBeatLate) {
  constexpr std::int64_t kLimit = beat::kFinishLimitMicros * 1000;
  constexpr std::int64_t kOvershoot = 120'000;
  struct Case {
    std::int64_t pump;
    std::int64_t late_at_most;
  };
  const Case cases[] = {
      {3'000, 1'000},          // a pump as Qt's costs
      {150'000, 1'000},        // as Wine's costs
      // Longer than the limit: the pump after a sleep, which ends a margin before the beat,
      // runs past it.
      {3'000'000, 3'000'000 - beat::kSleepMarginMicros * 1000 + kOvershoot},
  };
  for (const auto& c : cases) {
    for (const std::int32_t tempo : {120, 240}) {
      SimHost h(kNano);
      h.tempo_text = std::to_string(tempo);
      h.pass_cost = c.pump;
      h.read_cost = 50;
      h.sleep_overshoot = kOvershoot;
      h.At(h.Seconds(20), [&h] { h.PressStart(); });
      h.PressStart();
      const auto iv = Intervals(h.clicks);
      ASSERT_GT(iv.size(), 30u);
      const std::int64_t nominal = beat::IntervalRule(kNano, tempo);
      for (const auto d : iv) {
        EXPECT_GE(d, nominal) << c.pump << " " << tempo;
        EXPECT_LE(d, nominal + c.late_at_most) << c.pump << " " << tempo;
      }
      // A wait never keeps the messages longer than the limit.
      EXPECT_LE(h.longest_unpumped, kLimit + 1'000) << c.pump << " " << tempo;
    }
  }
}

// Under Wine every pump asks Wine's server, which now and then serves nobody for some 20 ms (it
// saves the registry). A pump held up across the beat would find it late, and the lateness
// stays in the phase; a host that says its pump stalls gets the beat's approach slept instead.
TEST(BeatLoop, APumpHeldUpNearTheBeatDoesNotMakeItLateWhereTheHostSaysItStalls) {
  constexpr std::int64_t kStall = 25'000'000;
  struct Case {
    std::int64_t guard_micros;
    std::int32_t tempo;
    bool late;  // some beat of the sweep is found late by most of the stall
  };
  const Case cases[] = {
      {50'000, 240, false}, {50'000, 120, false}, {50'000, 40, false},
      {30'000, 240, false},
      {0, 240, true},  // as where pumps never stall: shows the fault the guard is for
  };
  for (const auto& c : cases) {
    const std::int64_t nominal = beat::IntervalRule(kNano, c.tempo);
    bool any_late = false;
    // The stall starts from 30 ms before the third beat falls due to just before it.
    for (const std::int64_t before : {30'000'000, 26'000'000, 20'000'000, 10'000'000, 3'000'000, 1'000'000,
                                      500'000, 50'000}) {
      SimHost h(kNano);
      h.tempo_text = std::to_string(c.tempo);
      h.pass_cost = 150'000;
      h.read_cost = 50;
      h.sleep_overshoot = 200'000;
      h.pump_stall_micros = c.guard_micros;
      h.stall_from = 3 * nominal - before;
      h.stall_length = kStall;
      h.At(6 * nominal + nominal / 2, [&h] { h.PressStart(); });
      h.PressStart();
      const auto iv = Intervals(h.clicks);
      ASSERT_GE(iv.size(), 5u) << c.guard_micros << " " << c.tempo << " " << before;
      for (const auto d : iv) {
        EXPECT_GE(d, nominal);
        if (d > nominal + kStall / 2) any_late = true;
        if (!c.late) {
          EXPECT_LE(d, nominal + 10'000) << c.guard_micros << " " << c.tempo << " " << before;
        }
      }
      // The messages wait no longer than a sleep and the margin would keep them.
      EXPECT_LE(h.longest_gap, 51'000'000 + h.sleep_overshoot) << c.guard_micros << " " << c.tempo << " " << before;
    }
    EXPECT_EQ(any_late, c.late) << c.guard_micros << " " << c.tempo;
  }
}

TEST(BeatLoop, SpinsOnlyTheFirstTwentiethAndTheMarginBeforeTheBeat) {
  SimHost h(kNano);
  h.tempo_text = "60";  // one beat a second
  h.pass_cost = 10'000;
  h.At(h.Seconds(3.5), [&h] { h.PressStart(); });
  h.PressStart();
  // Passes that did not sleep: the 50 ms after each of the four beats, and the last 1 to 2 ms
  // before each of the three that followed, each pass 10 us; everything else is sleeps.
  ASSERT_EQ(h.clicks.size(), 4u);
  const int spin_passes = h.pumps - static_cast<int>(h.sleeps.size());
  EXPECT_GE(spin_passes, 4 * 5000 + 3 * 100 - 10);
  EXPECT_LE(spin_passes, 4 * 5000 + 3 * 200 + 10);
}

TEST(BeatLoop, ModalPauseGivesOneBeatThenRegularSpacing) {
  SimHost h(kNano);
  h.pass_cost = 5'000;
  // At 120 a beat is due every 0.5 s; a dialog holds the loop from 0.7 s to 3.0 s.
  h.At(h.Seconds(0.7), [&h] { h.now = h.Seconds(3.0); });
  h.At(h.Seconds(4.6), [&h] { h.PressStart(); });
  h.PressStart();
  ASSERT_GE(h.clicks.size(), 5u);
  EXPECT_LT(h.clicks[1], h.Seconds(0.51));
  // Exactly one beat in the first pass after the pause, none in a burst.
  EXPECT_EQ(h.clicks[2], h.Seconds(3.0));
  EXPECT_EQ(h.clicks.size(), 6u);  // 0, 0.5, 3.0, 3.5, 4.0, 4.5
  EXPECT_GE(h.clicks[3] - h.clicks[2], h.Seconds(0.5));
  for (const auto d : Intervals({h.clicks.begin() + 2, h.clicks.end()})) {
    EXPECT_GE(d, h.Seconds(0.5));
    EXPECT_LE(d, h.Seconds(0.5) + 2 * h.pass_cost);
  }
}

TEST(BeatLoop, TempoChangeAlreadyReachedSoundsInTheNextPass) {
  SimHost h(kNano);
  h.tempo_text = "40";
  h.pass_cost = 5'000;
  std::int64_t changed_at = 0;
  h.At(h.Seconds(0.3), [&] {
    h.tempo_text = "240";
    h.TempoChanged();
    changed_at = h.now;
  });
  h.At(h.Seconds(0.4), [&h] { h.PressStart(); });
  h.PressStart();
  ASSERT_GE(h.clicks.size(), 2u);
  // The pass right after the pump that changed the tempo, with no sleep between.
  EXPECT_EQ(h.clicks[1], changed_at);
  EXPECT_EQ(h.BeatInterval, beat::IntervalRule(kNano, 240));
}

TEST(BeatLoop, StopInsideAPassCutsTheSoundAndEndsTheLoop) {
  SimHost h(kNano);
  h.pass_cost = 5'000;
  h.At(h.Seconds(1.2), [&h] { h.PressStart(); });
  h.PressStart();
  EXPECT_EQ(h.caption, "Start");
  EXPECT_EQ(h.Tag, 1);
  ASSERT_FALSE(h.stops.empty());
  EXPECT_GE(h.stops.back(), h.Seconds(1.2));  // the Stop step's own stop cuts the click off
  EXPECT_LT(h.clicks.back(), h.Seconds(1.2));
  EXPECT_EQ(h.clicks.size(), 3u);              // 0, 0.5, 1.0
}

TEST(BeatLoop, CloseInsideAPassEndsTheLoopAndLeavesTheSound) {
  SimHost h(kNano);
  h.pass_cost = 5'000;
  bool can_close = false;
  h.At(h.Seconds(1.2), [&] { can_close = h.CloseQuery(); });
  h.PressStart();
  EXPECT_TRUE(can_close);
  EXPECT_EQ(h.caption, "Stop");
  EXPECT_EQ(h.Tag, 1);
  // Nothing is stopped on the way out: the last stop is the one before the last click.
  ASSERT_EQ(h.clicks.size(), 3u);
  ASSERT_FALSE(h.stops.empty());
  EXPECT_LE(h.stops.back(), h.clicks.back());
  // A later press finds the halted clock and turns it back to Start without a loop.
  const int pumps = h.pumps;
  h.PressStart();
  EXPECT_EQ(h.caption, "Start");
  EXPECT_EQ(h.pumps, pumps);
}

TEST(BeatLoop, NestedLoopsOnlyTheInnermostMakesPasses) {
  SimHost h(kNano);
  h.pass_cost = 5'000;
  int outer_stopped_and_restarted = 0;
  h.At(h.Seconds(0.7), [&] {
    // Stop and Start handled within one pump: the second loop runs inside this one.
    h.PressStart();
    h.PressStart();
    ++outer_stopped_and_restarted;
  });
  int pumps_at_inner_stop = 0;
  h.At(h.Seconds(2.0), [&] {
    h.PressStart();  // stops the inner loop
    pumps_at_inner_stop = h.pumps;
  });
  h.PressStart();
  EXPECT_EQ(outer_stopped_and_restarted, 1);
  EXPECT_EQ(h.caption, "Start");
  // Clicks at 0, 0.5, then the inner loop's first click at 0.7 and its beats 0.5 s apart; the
  // outer loop sounds nothing after the inner one ends.
  ASSERT_EQ(h.clicks.size(), 5u);
  EXPECT_GE(h.clicks[2], h.Seconds(0.7));
  EXPECT_LT(h.clicks[2], h.Seconds(0.71));
  for (const auto d : Intervals({h.clicks.begin() + 2, h.clicks.end()})) EXPECT_GE(d, h.Seconds(0.5));
  EXPECT_EQ(h.pumps, pumps_at_inner_stop);  // the outer loop ends without another pass
}

TEST(TempoEvents, ChangeAndClickOnTexts) {
  struct Case {
    const char* text;
    std::int32_t bpm_after_change;  // -1: untouched
    bool interval_after_change;
    std::int32_t bpm_after_click;
    bool interval_after_click;
  };
  // Starting from a running clock at 120 with a microsecond counter.
  const Case cases[] = {
      {"", -1, false, 40, true},      // a click into an empty box applies 40
      {"0", -1, false, 0, false},     // 0 changes nothing but BeatsPerMinute on a click
      {"-", -1, false, 40, true},
      {"1", 1, false, 1, false},      // partial entries on the way to 120
      {"12", 12, false, 12, false},
      {"120", 120, true, 120, true},
      {"300", 300, false, 300, false},
      {" 120", 120, true, 120, true},
      {"+120", 120, true, 120, true},
      {"12a", -1, false, 40, true},
      {"4294967336", -1, false, 40, true},  // beyond 32 bits
      {"-50", -1, false, -50, false},
      {"240", 240, true, 240, true},
      {"241", 241, false, 241, false},
      {"40", 40, true, 40, true},
      {"39", 39, false, 39, false},
  };
  for (const auto& c : cases) {
    for (const bool click : {false, true}) {
      SimHost h(kMicro);
      h.CounterFrequency = kMicro;
      h.BeatsPerMinute = 77;
      h.BeatInterval = 123;
      h.tempo_text = c.text;
      click ? h.TempoClicked() : h.TempoChanged();
      const std::int32_t want_bpm = click ? c.bpm_after_click : c.bpm_after_change;
      const bool want_interval = click ? c.interval_after_click : c.interval_after_change;
      EXPECT_EQ(h.BeatsPerMinute, want_bpm < 0 && !click ? 77 : want_bpm) << c.text << " click=" << click;
      EXPECT_EQ(h.BeatInterval, want_interval ? beat::IntervalRule(kMicro, h.BeatsPerMinute) : 123)
          << c.text << " click=" << click;
    }
  }
}

TEST(TempoEvents, BeforeTheFirstStartLeaveTheIntervalAtZero) {
  SimHost h(kMicro);
  h.tempo_text = "200";
  h.TempoChanged();
  h.TempoClicked();
  EXPECT_EQ(h.BeatsPerMinute, 200);
  EXPECT_EQ(h.BeatInterval, 0);
  StopAtPump(h, 1);
  h.PressStart();
  EXPECT_EQ(h.BeatInterval, beat::IntervalRule(kMicro, 200));
}

TEST(TempoEvents, DigitByDigitWhileRunningOnlyTheWholeNumberApplies) {
  SimHost h(kNano);
  h.tempo_text = "60";
  h.pass_cost = 5'000;
  std::vector<std::int64_t> seen;
  const char* steps[] = {"", "1", "12", "120"};
  for (int i = 0; i < 4; ++i) {
    h.At(h.Seconds(0.1 + 0.05 * i), [&h, &seen, text = steps[i]] {
      h.tempo_text = text;
      h.TempoChanged();
      seen.push_back(h.BeatInterval);
    });
  }
  h.At(h.Seconds(2.0), [&h] { h.PressStart(); });
  h.PressStart();
  const std::int64_t at60 = beat::IntervalRule(kNano, 60);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{at60, at60, at60, beat::IntervalRule(kNano, 120)}));
  // 120 stood at 0.25 s, within half a second of the first beat, so the next one is due at 0.5 s.
  ASSERT_GE(h.clicks.size(), 2u);
  EXPECT_GE(h.clicks[1], h.Seconds(0.5));
  EXPECT_LT(h.clicks[1], h.Seconds(0.501));
}

TEST(StartStep, NeverDividesByATempoOutsideTheRange) {
  for (const char* text : {"0", "-7", "100000"}) {
    SimHost h(kMicro);
    h.tempo_text = text;
    StopAtPump(h, 1);
    h.PressStart();
    EXPECT_GE(h.BeatsPerMinute, 40) << text;
    EXPECT_LE(h.BeatsPerMinute, 240) << text;
    EXPECT_EQ(h.BeatInterval, beat::IntervalRule(kMicro, h.BeatsPerMinute)) << text;
  }
}

}  // namespace
