// Where the server output's clicks are heard, against a simulated server: each click at its call
// time plus one fixed delay, through what servers do to a stream.
#include "audio/Scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/audio/pulse/SimulatedServer.h"

namespace {

using sim::kMs;
using sim::kSecond;
using sim::Server;
using sim::Simulation;

Server PulseAudio() { return {}; }
// As pipewire-pulse 0.3.65 reports a null sink: the read index steps with the graph period and
// the sink is said to hold nothing.
Server PipeWire(int period = 256) {
  Server s;
  s.period = period;
  s.configured = 0;
  s.reports_latency = false;
  return s;
}
// As a null sink on pipewire-pulse 0.3.65 was measured to read: a period further than the one due.
Server PipeWireReadingAPeriodFurther(int period) {
  Server s = PipeWire(period);
  s.periods_ahead = 2;
  return s;
}
// A server that says the period it holds ahead of playback, so that its reports stay on one
// line when the period changes.
Server PipeWireReportingItsPeriod(int period) {
  Server s = PipeWire(period);
  s.reports_latency = true;
  s.configured = 256;  // the period the stream asked for
  return s;
}

struct Case {
  std::string name;
  Server server;
  // Done to the running simulation at `at` (ns after the start); null: nothing.
  std::function<void(Simulation&)> event;
  std::int64_t at = 10 * kSecond;
  // Delays may stray this far from the usual one...
  double tolerance_ms = 0.05;
  // ...except for this many clicks right after the event.
  int spared = 0;
  // Intervals may stray this far from their calls' (after the line has found the stream again).
  double interval_ms = 0.03;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"PulseAudioSteady", PulseAudio(), nullptr});
  cases.push_back({"PipeWireSteady", PipeWire(), nullptr, 10 * kSecond, 0.15});
  cases.push_back({"SinkLatencyDrops", PulseAudio(), [](Simulation& s) { s.Change().block = 96; }});
  cases.push_back({"SinkLatencyRises", [] {
                     Server s;
                     s.block = 96;
                     return s;
                   }(),
                   [](Simulation& s) { s.Change().block = 256; }});
  // A client asking for less joins, and leaves (the stream's own request caps the period).
  cases.push_back({"GraphPeriodShortens", PipeWireReportingItsPeriod(256),
                   [](Simulation& s) { s.Change().period = 64; }, 10 * kSecond, 0.15});
  cases.push_back({"GraphPeriodLengthens", PipeWireReportingItsPeriod(64),
                   [](Simulation& s) { s.Change().period = 256; }, 10 * kSecond, 0.15});
  // The same where the server says nothing of it and reads a period further: its reports' edge
  // moves by twice the change while playback goes on in step.
  cases.push_back({"GraphPeriodShortensUnsaid", PipeWireReadingAPeriodFurther(256),
                   [](Simulation& s) { s.Change().period = 128; }, 10 * kSecond, 0.15});
  cases.push_back({"GraphPeriodShortensForAWhileUnsaid", PipeWireReadingAPeriodFurther(256),
                   [](Simulation& s) {
                     s.Change().period = 128;
                     // It lengthens again just after a click, so that the next comes before
                     // its steps have shown the longer period.
                     s.Run(15 * kSecond + 150 * kMs, 250 * kMs, 0);
                     s.Change().period = 256;
                   },
                   10 * kSecond, 0.15});
  // The queue runs dry for 50 ms, the server plays silence in step: clicks in the gap are lost,
  // the rest are where they were.
  cases.push_back({"UnderrunKeptInStep", PulseAudio(), [](Simulation& s) { s.StarveFor(150 * kMs); }});
  // Playback waits for 20 ms: everything after plays later, which the clock must see.
  cases.push_back({"PlaybackStallsOnPulseAudio", PulseAudio(), [](Simulation& s) { s.StallPlayback(20 * kMs); },
                   10 * kSecond, 0.05, 1});
  // The clicks go by the line the reports give after the jump, which sits a few frames off the
  // one before it until it has seen a while of reports.
  cases.push_back({"PlaybackStallsOnPipeWire", PipeWire(), [](Simulation& s) { s.StallPlayback(20 * kMs); },
                   10 * kSecond, 0.2, 1});
  cases.push_back({"UnderrunPausesPlayback", [] {
                     Server s;
                     s.keeps_timeline = false;
                     return s;
                   }(),
                   [](Simulation& s) { s.StarveFor(150 * kMs); }, 10 * kSecond, 0.05, 1});
  cases.push_back({"ClockRunsFast", [] {
                     Server s;
                     s.rate = 48000 * 1.0016;  // a null sink with a 2 ms client attached
                     return s;
                   }(),
                   nullptr});
  cases.push_back({"ClockRunsSlowOnPipeWire", [] {
                     Server s = PipeWire();
                     s.rate = 48000 * 0.9998;  // a sound card 200 ppm slow
                     return s;
                   }(),
                   nullptr, 10 * kSecond, 0.15});
  cases.push_back({"RateChangesUnderTheStream", PulseAudio(), [](Simulation& s) { s.Change().rate = 48000 * 1.001; },
                   10 * kSecond, 0.05, 1});
  // A 10 ms client leaves a null sink, whose rate falls back by some 500 ppm at once: the clicks
  // just after are heard on time too, not as the old rate would have put them.
  cases.push_back({"RateFallsUnderTheStream", [] {
                     Server s;
                     s.rate = 48000 * 1.0005;
                     return s;
                   }(),
                   [](Simulation& s) { s.Change().rate = 48000; }, 10 * kSecond, 0.04});
  // PipeWire's graph keeps its rate whoever joins; should its device's move a little, the clicks,
  // counting on from each other, come to the new rate over some seconds, no interval more than a
  // frame off, the delay straying by some tenths of a millisecond meanwhile.
  cases.push_back({"RateMovesOnPipeWire", PipeWire(), [](Simulation& s) { s.Change().rate = 48000 * 1.0001; },
                   10 * kSecond, 0.5, 1});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SchedulerPlacement : public ::testing::TestWithParam<Case> {};

// The reports the line must have shown after a jump before the clicks count from each other again
// (the stream's anchor_ns), and a little.
constexpr std::int64_t kRefindNs = 2'500 * kMs;

// 240 beats a minute for 20 s, the first clicks once the stream has run a while (as it has by
// the time a user presses Start); the event comes 10 s in.
TEST_P(SchedulerPlacement, EveryClickIsHeardAtItsCallPlusTheSameDelay) {
  const Case& c = GetParam();
  Simulation s(c.server, 24);
  constexpr std::int64_t kInterval = 250 * kMs;
  s.Idle(3 * kSecond);
  s.Run(c.at, kInterval, 3 * kSecond);
  if (c.event) c.event(s);
  s.Run(23 * kSecond, kInterval, 0);

  const auto clicks = s.Clicks();
  ASSERT_GT(clicks.size(), 70u);
  // The usual delay: the median of those before the event.
  std::vector<double> before;
  for (const auto& k : clicks)
    if (k.call < Simulation::kStart + c.at && !std::isnan(k.heard)) before.push_back(k.Delay());
  ASSERT_FALSE(before.empty());
  std::sort(before.begin(), before.end());
  const double usual = before[before.size() / 2];
  // The stream's latency, and the periods more that the server reads ahead unsaid.
  const double latency = static_cast<double>(s.Stream().LatencyNs());
  EXPECT_GE(usual, latency - 0.2e6);
  EXPECT_LE(usual, latency + (c.server.reports_latency ? 0 : c.server.periods_ahead * c.server.period * 1e9 / 48000) + 0.2e6);

  int off = 0, lost = 0, spared = c.spared;
  for (const auto& k : clicks) {
    const bool after = k.call >= Simulation::kStart + c.at;
    if (std::isnan(k.heard)) {
      ++lost;
      continue;
    }
    const double error_ms = std::abs(k.Delay() - usual) / 1e6;
    if (error_ms <= c.tolerance_ms) continue;
    if (after && spared > 0) {
      --spared;
      continue;
    }
    ++off;
    ADD_FAILURE() << "click called at " << (k.call - Simulation::kStart) / kMs << " ms heard " << error_ms
                  << " ms off the usual delay";
    if (off > 5) break;
  }
  // Only clicks that fell in the 150 ms without data may go unheard.
  EXPECT_LE(lost, 1);

  // From one click to the next the line's noise is not heard: each interval is its calls' to a
  // frame (0.021 ms) and a little; but for a while after the event, as the line finds the stream again and
  // the clicks follow it.
  int odd = 0;
  for (std::size_t i = 1; i < clicks.size(); ++i) {
    const auto& a = clicks[i - 1];
    const auto& b = clicks[i];
    if (std::isnan(a.heard) || std::isnan(b.heard)) continue;
    const std::int64_t since_event = b.call - (Simulation::kStart + c.at);
    if (c.event && since_event >= 0 && since_event < kRefindNs) continue;
    const double off_ms = std::abs((b.heard - a.heard) - static_cast<double>(b.call - a.call)) / 1e6;
    if (off_ms <= c.interval_ms) continue;
    ADD_FAILURE() << "interval to the click called at " << (b.call - Simulation::kStart) / kMs << " ms heard "
                  << off_ms << " ms off its calls'";
    if (++odd > 5) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SchedulerPlacement, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The server goes away and another comes up a second later: a new stream on it finds its place
// within a moment, and the beat is heard again at once, on time from its first click (as is a
// Start pressed just after launch).
TEST(SchedulerPlacement, AStreamOnAReturningServerPlacesItsFirstClicksRight) {
  for (const Server& server : {PulseAudio(), PipeWire()}) {
    Simulation s(server, 6);
    constexpr std::int64_t kInterval = 250 * kMs;
    // Started 40 ms after the server came back, as the output's retry lands within that.
    s.Run(5 * kSecond, kInterval, 40 * kMs);
    const auto clicks = s.Clicks();
    ASSERT_GE(clicks.size(), 19u);
    for (std::size_t i = 0; i < clicks.size(); ++i) ASSERT_FALSE(std::isnan(clicks[i].heard)) << "click " << i << " unheard";
    // The latency is fixed only once the sink has settled, but the clicks before keep their
    // distance from the first: every interval is the call's from the first on.
    const double first = clicks[0].Delay();
    EXPECT_LE(first / 1e6, 18);
    for (std::size_t i = 1; i < clicks.size(); ++i)
      EXPECT_NEAR((clicks[i].Delay() - first) / 1e6, 0, server.period ? 0.15 : 0.05) << "click " << i;
  }
}

// The program left open between practice sessions: a run of clicks, then quiet until the stream
// is corked, then a Start long after. Whatever the server does on resuming, the first click is
// heard soon and every interval from the first on is the call's.
struct ResumeCase {
  std::string name;
  Server server;
  std::function<void(Simulation&)> while_corked;  // null: nothing
  bool told_where = true;  // the server's word on where it stopped came back
  double tolerance_ms = 0.05;
};

std::vector<ResumeCase> ResumeCases() {
  auto resuming_after = [](Server s, std::int64_t ns) {
    s.resume_ns = ns;
    return s;
  };
  auto suspend = [](Simulation& s) { s.SuspendSink(); };
  const std::int64_t period = 256 * kSecond / 48000;
  std::vector<ResumeCase> cases;
  cases.push_back({"PulseAudioAtOnce", PulseAudio(), nullptr});
  cases.push_back({"PulseAudioABlockLater", resuming_after(PulseAudio(), period), nullptr});
  cases.push_back({"PipeWireHalfAPeriodLater", resuming_after(PipeWire(), period / 2), nullptr, true, 0.15});
  cases.push_back({"PipeWireAPeriodLater", resuming_after(PipeWire(), period), nullptr, true, 0.15});
  cases.push_back({"PulseAudioAfterTheSinkSuspended", resuming_after(PulseAudio(), 3 * kMs), suspend});
  cases.push_back({"PipeWireAfterTheSinkSuspended", resuming_after(PipeWire(), 4 * kMs), suspend, true, 0.15});
  cases.push_back({"PipeWireReadingABurstAsItResumes", [&] {
                     Server s = resuming_after(PipeWire(), period / 2);
                     s.resume_burst = 2 * 256;
                     return s;
                   }(),
                   nullptr, true, 0.15});
  cases.push_back({"PulseAudioWhereItStoppedUnsaid", resuming_after(PulseAudio(), 2 * kMs), nullptr, false});
  cases.push_back({"ClockRunsFast", [&] {
                     Server s = resuming_after(PulseAudio(), 2 * kMs);
                     s.rate = 48000 * 1.0016;
                     return s;
                   }(),
                   nullptr});
  return cases;
}

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class SchedulerResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(SchedulerResume, TheFirstClicksAfterIdleAreOnTimeFromTheFirst) {
  const ResumeCase& c = GetParam();
  Simulation s(c.server, 30);
  s.CorkWhenIdle(c.told_where);
  constexpr std::int64_t kInterval = 500 * kMs;  // 120 a minute
  s.Idle(3 * kSecond);
  s.Run(6 * kSecond, kInterval, 3 * kSecond);
  s.EndCalls();
  s.Idle(8 * kSecond);
  EXPECT_FALSE(s.Corked()) << "corked before the idle time had passed";
  s.Idle(20 * kSecond);
  ASSERT_TRUE(s.Corked());
  if (c.while_corked) c.while_corked(s);
  s.Run(29 * kSecond, kInterval, 20 * kSecond);
  s.EndCalls();
  s.Idle(29'500 * kMs);

  std::vector<Simulation::Heard> run;
  for (const auto& k : s.Clicks())
    if (k.call >= Simulation::kStart + 20 * kSecond) run.push_back(k);
  ASSERT_GE(run.size(), 17u);
  for (std::size_t i = 0; i < run.size(); ++i) ASSERT_FALSE(std::isnan(run[i].heard)) << "click " << i << " unheard";
  const double first = run[0].Delay();
  // Heard within the 20 ms a Start allows, less what the key and the window take.
  EXPECT_LE(first / 1e6, 18) << "the first click after idle came late";
  EXPECT_GE(first / 1e6, 0);
  // Across the anchor's end too (2 s after the resume): no interval moves.
  for (std::size_t i = 1; i < run.size(); ++i)
    EXPECT_NEAR((run[i].Delay() - first) / 1e6, 0, c.tolerance_ms) << "click " << i;
}

INSTANTIATE_TEST_SUITE_P(Servers, SchedulerResume, ::testing::ValuesIn(ResumeCases()),
                         [](const auto& info) { return info.param.name; });

// PipeWire reads only what is due, and its reports step with the period: after a resume, the
// reports that find the steps' edge one by one are no reading ahead of it, which would keep the
// clicks of the next second later than the line (at a 44.1 kHz sink, by 17 frames).
TEST(SchedulerResume, FindingThePeriodsEdgeAgainIsNoReadingAhead) {
  for (const int period : {128, 256}) {
    Simulation s(PipeWire(period), 8);
    s.CorkWhenIdle();
    s.Idle(3 * kSecond);
    s.Run(4 * kSecond, 500 * kMs, 3 * kSecond);
    s.EndCalls();
    s.Idle(10 * kSecond);
    ASSERT_TRUE(s.Corked());
    EXPECT_LT(s.Stream().Lead(), 8) << "period " << period << ", before the cork";
    s.Run(10'001 * kMs, 500 * kMs, 10 * kSecond);
    s.EndCalls();
    for (std::int64_t at = 10'300; at <= 11'500; at += 50) {
      s.Idle(at * kMs);
      EXPECT_LT(s.Stream().Lead(), 8) << "period " << period << ", " << at - 10'000 << " ms after the resume";
    }
  }
}

// The stream goes quiet the idle time after the last click, not while a long sound still plays.
TEST(SchedulerIdle, GoesQuietTheIdleTimeAfterTheLastClickOnceNothingSounds) {
  struct IdleCase {
    const char* name;
    double sound_seconds;  // the last click's length
    double quiet_after;    // seconds from the last click to the cork
  } cases[] = {{"short click", 0.0025, 5}, {"sound of 8 s", 8, 8}};
  for (const IdleCase& c : cases) {
    Simulation s(PulseAudio(), 14);
    s.CorkWhenIdle();
    s.Idle(2 * kSecond);
    ASSERT_FALSE(s.Corked()) << c.name << ": corked with a click to come";
    auto clip = std::make_shared<audio::Clip>();
    clip->format = {48000, 1};
    clip->samples.assign(static_cast<std::size_t>(c.sound_seconds * 48000), 0.5f);
    audio::Scheduler::Released released;
    const std::int64_t call = s.Now();
    s.Stream().Play(clip, call, call, &released, nullptr);
    s.Idle(13 * kSecond);
    ASSERT_TRUE(s.Corked()) << c.name;
    const double after = static_cast<double>(s.CorkedAt() - call) / 1e9;
    EXPECT_GE(after, c.quiet_after) << c.name;
    EXPECT_LE(after, c.quiet_after + 0.2) << c.name;
  }
}

// The latency follows what the server says its sink may hold, plus what a write needs to arrive.
TEST(SchedulerLatency, IsTheSinksLatencyPlusSafetyWhereTheServerReportsIt) {
  struct LatencyCase {
    Server server;
    double low_ms, high_ms;
  } cases[] = {
      {PulseAudio(), 9.0, 10.0},  // 256 frames (5.3 ms) + 4 ms
      // Said to read only what is due: half a period (2.7 ms), safety and margin.
      {PipeWire(), 6.5, 7.5},
      {PipeWireReportingItsPeriod(256), 11.5, 12.5},
  };
  for (const auto& c : cases) {
    Simulation s(c.server, 4);
    s.Idle(3 * kSecond);
    EXPECT_TRUE(s.Stream().LatencyFixed());
    EXPECT_GE(s.Stream().LatencyNs() / 1e6, c.low_ms);
    EXPECT_LE(s.Stream().LatencyNs() / 1e6, c.high_ms);
  }
}

// A mono stream with two seconds sent, and a short click for it, driven by hand-made reports.
struct SentStream {
  explicit SentStream(audio::Scheduler::Options o) : stream([&] {
    o.format = {48000, 1};
    return o;
  }(), nullptr) {
    std::vector<float> buf(48000 * 2);
    stream.Next(buf.size(), buf.data());
    clip->format = {48000, 1};
    clip->samples.assign(100, 0.5f);
  }
  audio::Scheduler stream;
  std::shared_ptr<audio::Clip> clip = std::make_shared<audio::Clip>();
  audio::Scheduler::Released released;
};

// A sink just woken may read far ahead of playback; a click that can only go a lot later than its
// place would sound among the next beats, so it is not played at all.
TEST(SchedulerPlacement, AClickFarTooLateForItsPlaceIsNotPlayed) {
  audio::Scheduler::Options o;
  o.latency_ns = 10 * kMs;
  SentStream sent(o);
  auto& s = sent.stream;
  auto& clip = sent.clip;
  auto& released = sent.released;
  struct Case {
    double read_ahead;  // frames the sink holds beyond playback
    bool played;
  } cases[] = {{240, true}, {48000 * 0.015, true}, {48000 * 0.9, false}};
  std::int64_t t = 10 * kSecond;
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i, t += 10 * kMs) s.Report(t, 4800 + 480.0 * i + c.read_ahead, c.read_ahead);
    audio::Placement p;
    const auto change = s.Play(clip, t, t, &released, &p);
    EXPECT_EQ(!p.dropped, c.played) << c.read_ahead;
    EXPECT_EQ(!change.Empty(), c.played) << c.read_ahead;
    s.Stop(t, &released);
  }
}

// A stream that replaces one plays nothing until its latency is fixed, then at call plus it.
TEST(SchedulerPlacement, AReplacingStreamIsSilentUntilItsLatencyIsFixed) {
  audio::Scheduler::Options o;
  o.replaces = true;
  SentStream sent(o);
  auto& s = sent.stream;
  auto& clip = sent.clip;
  auto& released = sent.released;
  const std::int64_t start = 10 * kSecond;
  std::int64_t t = start;
  auto report_until = [&](std::int64_t until) {
    for (; t < until; t += 10 * kMs) s.Report(t, 480.0 * static_cast<double>((t - start) / (10 * kMs)) + 240, 240, 240);
  };
  report_until(start + 500 * kMs);
  audio::Placement early;
  EXPECT_TRUE(s.Play(clip, t, t, &released, &early).Empty());
  EXPECT_TRUE(early.dropped);
  EXPECT_FALSE(s.LatencyFixed());
  report_until(start + 800 * kMs);
  ASSERT_TRUE(s.LatencyFixed());
  audio::Placement later;
  EXPECT_FALSE(s.Play(clip, t, t, &released, &later).Empty());
  EXPECT_FALSE(later.dropped);
  EXPECT_FALSE(later.late);
  EXPECT_NEAR(static_cast<double>(later.frame), later.target, 1.0);
}

// Stop writes silence over what the server holds, from the first frame it has not read.
TEST(SchedulerStop, SilencesFromTheFirstFrameNotYetRead) {
  Simulation s(PulseAudio(), 4);
  s.Idle(2 * kSecond);
  auto clip = std::make_shared<audio::Clip>();
  clip->format = {48000, 1};
  clip->samples.assign(48000, 0.5f);  // a second of sound
  audio::Scheduler::Released released;
  const std::int64_t now = s.Now();
  const auto play = s.Stream().Play(clip, now, now, &released, nullptr);
  EXPECT_FALSE(play.Empty()) << "the click goes into the queue at once";
  s.Idle(2 * kSecond + 100 * kMs);  // the sound is playing
  const std::int64_t later = s.Now();
  const auto stop = s.Stream().Stop(later, &released);
  ASSERT_FALSE(stop.Empty());
  EXPECT_EQ(stop.to, s.Stream().Rendered()) << "the rest of the queue held sound";
  // The first frame silenced comes at most the sink's read-ahead and the safety after the stop.
  const double silenced_ms = (s.Stream().Fit().TimeOf(static_cast<double>(stop.from)) - static_cast<double>(later)) / 1e6;
  EXPECT_GE(silenced_ms, 0);
  EXPECT_LE(silenced_ms, 5.4 + 0.5 + 0.1);
  std::vector<float> out(static_cast<std::size_t>(stop.to - stop.from));
  s.Stream().Render(stop, out.data());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; }));
}

}  // namespace
