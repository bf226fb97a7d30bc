// The scheduler's rules on a device that pulls its buffers (SDL's callback, an event-driven
// device): the same late-click, anchor and idle rules as on a server, in simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/Scheduler.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000 * kMs;
constexpr int kRate = 48000;
constexpr int kBuffer = 192;                    // frames a request
constexpr std::int64_t kLatency = 4'800'000;  // a buffer period and a margin, as SDL's output has

// A device that asks for a buffer each time its own clock (`speed` times the nominal rate) has
// played the one before; closed, it asks for nothing.
struct PullDevice {
  explicit PullDevice(double speed = 1.0, std::int64_t idle_ns = 5 * kSecond, std::int64_t latency_ns = kLatency)
      : speed(speed) {
    audio::Scheduler::Options o;
    o.format = {kRate, 1};
    o.model = audio::Scheduler::Model::kPull;
    o.latency_ns = latency_ns;
    o.idle_ns = idle_ns;
    scheduler = std::make_unique<audio::Scheduler>(o, &log);
    click->format = o.format;
    click->samples.assign(100, 0.5f);
  }
  // Runs the device until `until`; with `cork_when_idle`, closes it as the output does.
  void RunUntil(std::int64_t until, bool cork_when_idle = false) {
    const double period = frames / (kRate * speed) * 1e9;
    if (next_request < 0) next_request = static_cast<double>(now);
    for (; next_request <= static_cast<double>(until); next_request += period) {
      // A callback runs a little after the device's request, by as much as its thread is woken late.
      lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
      now = static_cast<std::int64_t>(next_request) + static_cast<std::int64_t>((lcg >> 33) % (wake_jitter_ns + 1));
      if (closed) continue;
      scheduler->Pulled(now);
      scheduler->Next(static_cast<std::size_t>(frames), buffer.data());
      if (cork_when_idle && scheduler->IdleAt(now)) {
        scheduler->Pause(now);
        closed = true;
        closed_at = now;
      }
    }
    now = until;
  }
  audio::Placement Click(std::int64_t call_time, std::shared_ptr<audio::Clip> clip = nullptr) {
    // A click opens a closed device again.
    closed = false;
    audio::Placement p;
    audio::Scheduler::Released released;
    scheduler->Play(clip ? clip : click, call_time, now, &released, &p);
    return p;
  }

  double speed;
  audio::ScheduleLog log;
  std::unique_ptr<audio::Scheduler> scheduler;
  std::shared_ptr<audio::Clip> click = std::make_shared<audio::Clip>();
  int frames = kBuffer;  // a request's
  std::vector<float> buffer = std::vector<float>(4096);  // room for any request here
  std::int64_t now = 100 * kSecond;
  double next_request = -1;  // the device's own clock, not the test's steps
  bool closed = false;
  std::int64_t closed_at = -1;
  std::int64_t wake_jitter_ns = 0;
  std::uint64_t lcg = 1;
};

// A click that can still go at its place goes there; one later than that starts at the next
// buffer, and one so late it would sound among the next beats is left out, as on a server.
TEST(PullScheduler, AClickTooLateForItsPlaceStartsAtOnceOrNotAtAll) {
  struct Case {
    const char* name;
    std::int64_t call_age_ns;  // how long before the Play the call was made
    bool late;
    bool dropped;
  } cases[] = {{"on time", 0, false, false},
               {"a little late", 10 * kMs, true, false},
               {"far too late", 100 * kMs, true, true}};
  for (const Case& c : cases) {
    PullDevice d;
    d.RunUntil(d.now + 3 * kSecond);
    const audio::Placement p = d.Click(d.now - c.call_age_ns);
    EXPECT_EQ(p.late, c.late) << c.name;
    EXPECT_EQ(p.dropped, c.dropped) << c.name;
    EXPECT_GE(p.frame, d.scheduler->Rendered()) << c.name << ": into a buffer already given";
  }
}

// Closed for want of clicks, the device opens again for the next click, which goes a latency
// after the first frame the device is still to take; the clicks after it keep their calls'
// distance from it, through the hand-over from that anchor to the new device's fitted line.
TEST(PullScheduler, AfterIdleTheFirstClicksKeepTheirCallsDistance) {
  for (const double speed : {1.0, 1.0005}) {
    PullDevice d(speed, 1 * kSecond);
    d.RunUntil(d.now + 3 * kSecond);
    d.Click(d.now);
    d.RunUntil(d.now + 4 * kSecond, true);
    ASSERT_TRUE(d.closed) << speed;
    EXPECT_TRUE(d.scheduler->Paused()) << speed;

    std::vector<audio::Placement> placed;
    constexpr std::int64_t kBeat = 500 * kMs;
    const std::int64_t first_call = d.now;
    const std::int64_t next = d.scheduler->Rendered();
    for (int i = 0; i < 12; ++i) {
      placed.push_back(d.Click(first_call + i * kBeat));
      d.RunUntil(first_call + (i + 1) * kBeat);
    }
    EXPECT_NEAR(static_cast<double>(placed[0].frame - next), kLatency * 1e-9 * kRate, 1.0) << speed;
    for (std::size_t i = 1; i < placed.size(); ++i) {
      EXPECT_FALSE(placed[i].late) << speed << " click " << i;
      // The device's own rate: the anchor takes the nominal one, which is off by at most speed's.
      const double interval = static_cast<double>(placed[i].frame - placed[i - 1].frame);
      EXPECT_NEAR(interval, kBeat * 1e-9 * kRate * speed, kBeat * 1e-9 * kRate * (speed - 1) + 2.0)
          << speed << " click " << i;
    }
  }
}

// A device whose clock runs well off the nominal rate (SDL's file writer runs a few per cent
// slow) gets its clicks at its own rate from the moment its line is fitted, also when the beat
// starts with the device: no anchor spaces them by the nominal rate meanwhile.
TEST(PullScheduler, AtTheFirstStartClicksFollowTheDevicesOwnRate) {
  constexpr double kSpeed = 0.97;
  PullDevice d(kSpeed);
  constexpr std::int64_t kBeat = 500 * kMs;
  const std::int64_t first_call = d.now;
  std::vector<audio::Placement> placed;
  for (int i = 0; i < 8; ++i) {
    placed.push_back(d.Click(first_call + i * kBeat));
    d.RunUntil(first_call + (i + 1) * kBeat);
  }
  // The line is there within a second; from then on every interval is the device's.
  for (std::size_t i = 3; i < placed.size(); ++i) {
    EXPECT_FALSE(placed[i].late) << "click " << i;
    EXPECT_NEAR(static_cast<double>(placed[i].frame - placed[i - 1].frame), kBeat * 1e-9 * kRate * kSpeed, 2.0)
        << "click " << i;
  }
}

// The callbacks' times wander by as much as a thread is woken late, and the line fitted to them
// with them: each click counts on from the one before, so no interval moves by more than the
// rounding to a frame, at any tempo.
TEST(PullScheduler, ClicksKeepTheirCallsDistanceThroughTheCallbacksJitter) {
  for (const std::int64_t beat : {250 * kMs, 1500 * kMs}) {
    PullDevice d;
    d.wake_jitter_ns = 1 * kMs;
    d.RunUntil(d.now + 3 * kSecond);
    const std::int64_t first_call = d.now;
    std::vector<audio::Placement> placed;
    for (int i = 0; i < 40; ++i) {
      // Calls off their beat by some microseconds, as the beat loop's are.
      const std::int64_t call = first_call + i * beat + (i % 3) * 7'000;
      d.RunUntil(call);
      placed.push_back(d.Click(call));
    }
    for (std::size_t i = 4; i < placed.size(); ++i) {
      const double calls = static_cast<double>(placed[i].call_time - placed[i - 1].call_time) * 1e-9 * kRate;
      EXPECT_NEAR(static_cast<double>(placed[i].frame - placed[i - 1].frame), calls, 1.0)
          << "beat " << beat / kMs << " ms, click " << i;
    }
  }
}

// A young stream whose callbacks come in coarse steps (under Wine on PipeWire, a few ms off
// their requests) gives a slope hundreds of ppm off for its first seconds; clicks counted on at
// that rate at 40 a minute would stray from their calls' spacing by a quarter of a millisecond
// and more an interval, until the gap to the line grew too big and the count started over.
TEST(PullScheduler, ClicksAtFortyAMinuteOnAYoungStreamInCoarseStepsKeepTheirCallsDistance) {
  constexpr std::int64_t kBeat = 1500 * kMs;
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    PullDevice d(1.0, 5 * kSecond, 32 * kMs);  // what the output keeps queued under Wine, and a margin
    d.frames = 480;                            // Wine's period, 10 ms
    d.wake_jitter_ns = 6 * kMs;
    d.lcg = seed;
    d.RunUntil(d.now + 1500 * kMs);
    const std::int64_t first_call = d.now;
    std::vector<audio::Placement> placed;
    for (int i = 0; i < 14; ++i) {
      const std::int64_t call = first_call + i * kBeat;
      d.RunUntil(call);
      placed.push_back(d.Click(call));
    }
    for (std::size_t i = 1; i < placed.size(); ++i) {
      const double calls = static_cast<double>(placed[i].call_time - placed[i - 1].call_time) * 1e-9 * kRate;
      EXPECT_NEAR(static_cast<double>(placed[i].frame - placed[i - 1].frame), calls, 0.25e-3 * kRate)
          << "seed " << seed << ", click " << i;
    }
  }
}

// A device that takes what it is given and says where it plays, as WASAPI under Wine does: its
// timer takes a period of 480 frames every 10 ms, late by up to 8 ms, by an amount that wanders
// from tick to tick, and the position moves only then; the output looks every 2.1 ms and keeps
// 1440 frames queued beyond the position, as far as Scheduler::Due lets it. The device stops
// when the stream goes quiet and starts again, from an empty queue, with the next click.
struct SteppingDevice {
  static constexpr int kPeriod = 480;
  static constexpr int kQueue = 1440;
  static constexpr std::int64_t kHeld = 30 * kMs;
  static constexpr std::int64_t kPoll = 2'100'000;

  // replaces: the stream replaces one (the server came back), and its position starts moving
  // start_delay after it was started.
  explicit SteppingDevice(std::uint64_t seed, bool replaces = false, std::int64_t start_delay = 0)
      : start_delay(start_delay), lcg(seed) {
    audio::Scheduler::Options o;
    o.format = {kRate, 1};
    o.model = audio::Scheduler::Model::kPull;
    o.latency_ns = kHeld + 1 * kMs;
    o.replaces = replaces;
    scheduler = std::make_unique<audio::Scheduler>(o, nullptr);
    click->format = o.format;
    click->samples.assign(100, 0.5f);
    Start();
  }
  double Random() {
    lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(lcg >> 11) / 9007199254740992.0;
  }
  void Start() {
    running = true;
    base = scheduler->Rendered();
    position = 0;
    last_played = -1;
    tick_at = now + 3 * kMs + start_delay;
    scheduler->Next(kQueue, buffer.data());
  }
  void RunUntil(std::int64_t until) {
    for (; poll_at <= until; poll_at += kPoll) {
      while (running && tick_at + lateness <= poll_at) {
        // The timer takes a period; the queue must hold one, or the stream runs dry.
        if (scheduler->Rendered() - base - position < kPeriod) ++dry;
        position += kPeriod + take_extra;
        take_extra = 0;
        tick_at += 10 * kMs;
        lateness = (lateness + static_cast<std::int64_t>(Random() * 8 * kMs)) / 2;
      }
      now = poll_at;
      if (!running) continue;
      const std::int64_t played = base + position;
      if (played > last_played) {
        if (last_played >= 0) scheduler->Pulled(now, played);
        last_played = played;
      }
      const auto room = static_cast<std::size_t>(kQueue - (scheduler->Rendered() - played));
      const std::size_t give = bounded ? scheduler->Due(now, room, kHeld, 5 * kMs) : room;
      scheduler->Next(give, buffer.data());
      if (scheduler->IdleAt(now)) {
        scheduler->Pause(now);
        running = false;
      }
    }
    now = until;
  }
  audio::Placement Click(std::int64_t call_time) {
    audio::Placement p;
    audio::Scheduler::Released released;
    scheduler->Play(click, call_time, now, &released, &p);
    if (!running) Start();
    return p;
  }

  std::unique_ptr<audio::Scheduler> scheduler;
  std::shared_ptr<audio::Clip> click = std::make_shared<audio::Clip>();
  std::vector<float> buffer = std::vector<float>(4096);
  std::int64_t now = 100 * kSecond;
  std::int64_t poll_at = now;
  bool running = false;
  bool bounded = true;  // the queue bounded by Due, as the output keeps it
  std::int64_t base = 0, position = 0, last_played = -1, tick_at = 0, lateness = 0;
  int dry = 0;
  int take_extra = 0;  // frames the next tick takes beyond its period: the stream moves under the line
  std::int64_t start_delay;
  std::uint64_t lcg;
};

// On such a device the position lies up to some ms ahead of the line just after it moved, and
// the line of a young or resumed stream moves by milliseconds from click to click for its first
// seconds. Clicks at 240 a minute, from the first second of the stream and again after it went
// quiet and started over, are never late for their place and keep their calls' distance within
// 0.125 ms (a bounded draw, and the rate it moves), and the queue never holds less than the
// timer takes; so also after the stream moved by 3 ms under the line, which the clicks catch up
// with slowly. Filled from the position, or as far as the line rather than the clicks' count,
// some clicks fall into frames already given, and are late.
TEST(PullScheduler, OnADeviceWhosePositionMovesInCoarseLateStepsEveryClickKeepsItsCallsDistance) {
  for (const bool bounded : {true, false}) {
    int late = 0;
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      SteppingDevice d(seed);
      d.bounded = bounded;
      auto beat = [&](const char* when, bool shift) {
        const std::int64_t first_call = d.now + 7 * kMs;
        std::vector<audio::Placement> placed;
        std::vector<bool> anchored;
        for (int i = 0; i < 80; ++i) {
          // At any phase of the output's looks, as the beat loop's calls come.
          const std::int64_t call = first_call + i * 250 * kMs + (i * 7919 % 2100) * 1000;
          if (i == 40 && shift) d.take_extra = 144;
          d.RunUntil(call);
          placed.push_back(d.Click(call));
          anchored.push_back(d.scheduler->Anchored());
          late += placed.back().late ? 1 : 0;
        }
        if (!bounded) return;
        for (std::size_t i = 1; i < placed.size(); ++i) {
          EXPECT_FALSE(placed[i].late) << when << ", seed " << seed << ", click " << i;
          const double calls = static_cast<double>(placed[i].call_time - placed[i - 1].call_time) * 1e-9 * kRate;
          // Anchored after the start over, the clicks count at the rate measured before it, not
          // at the young line's: a few frames off at most.
          EXPECT_NEAR(static_cast<double>(placed[i].frame - placed[i - 1].frame), calls,
                      anchored[i] ? 3 : 0.125e-3 * kRate)
              << when << ", seed " << seed << ", click " << i;
        }
      };
      d.RunUntil(d.now + 1 * kSecond);
      beat("young", false);
      d.RunUntil(d.now + 7 * kSecond);
      ASSERT_FALSE(d.running);
      beat("resumed", true);
      EXPECT_EQ(d.dry, 0) << "seed " << seed;
    }
    if (!bounded) {
      EXPECT_GT(late, 0) << "the fixture shows the fault";
    }
  }
}

// A stream that replaces one after the sound server came back starts to move some ms after it
// was started, which nothing tells until its line is fitted: its clicks are left out until then,
// and the beat comes back about a second after the stream started, every interval at its
// calls' distance.
TEST(PullScheduler, ClicksOnAStreamThatReplacesOneComeBackOnceItsLineIsFittedAndKeepTheirDistance) {
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    SteppingDevice d(seed, true, 8 * kMs);
    const std::int64_t first_call = d.now + 1 * kMs;
    std::vector<audio::Placement> kept;
    for (int i = 0; i < 20; ++i) {
      const std::int64_t call = first_call + i * 500 * kMs + (i * 7919 % 2100) * 1000;
      d.RunUntil(call);
      const audio::Placement p = d.Click(call);
      if (!p.dropped) kept.push_back(p);
    }
    // Beats half a second apart: two left out at most.
    ASSERT_GE(kept.size(), 18u) << "seed " << seed;
    for (std::size_t i = 1; i < kept.size(); ++i) {
      const double calls = static_cast<double>(kept[i].call_time - kept[i - 1].call_time) * 1e-9 * kRate;
      EXPECT_NEAR(static_cast<double>(kept[i].frame - kept[i - 1].frame), calls, 0.125e-3 * kRate)
          << "seed " << seed << ", click " << i;
    }
  }
}

// The device may close the idle time after the last click, once nothing sounds any more.
TEST(PullScheduler, GoesQuietTheIdleTimeAfterTheLastClickOnceNothingSounds) {
  struct Case {
    const char* name;
    double sound_seconds;
    double quiet_after;
  } cases[] = {{"short click", 0.0025, 1}, {"sound of 3 s", 3, 3}};
  for (const Case& c : cases) {
    PullDevice d(1.0, 1 * kSecond);
    d.RunUntil(d.now + 2 * kSecond, true);
    ASSERT_TRUE(d.closed) << c.name << ": idle from the start";
    auto clip = std::make_shared<audio::Clip>();
    clip->format = {kRate, 1};
    clip->samples.assign(static_cast<std::size_t>(c.sound_seconds * kRate), 0.5f);
    const std::int64_t call = d.now;
    d.Click(call, clip);
    d.RunUntil(d.now + 5 * kSecond, true);
    ASSERT_TRUE(d.closed) << c.name;
    const double after = static_cast<double>(d.closed_at - call) / 1e9;
    EXPECT_GE(after, c.quiet_after) << c.name;
    EXPECT_LE(after, c.quiet_after + 0.05) << c.name;
  }
}

// Every placement goes to the log its owner keeps, and the reports once someone asks for them.
TEST(PullScheduler, ThePlacementsAndReportsGoToTheLog) {
  PullDevice d;
  d.RunUntil(d.now + 1 * kSecond);
  std::vector<audio::TimingRecord> room;
  room.reserve(1000);
  d.log.SwapReports(room);
  d.RunUntil(d.now + 100 * kMs);
  for (int i = 0; i < 3; ++i) d.Click(d.now + i * kMs);
  std::vector<audio::Placement> placed;
  d.log.SwapPlacements(placed);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[2].call_time, d.now + 2 * kMs);
  std::vector<audio::TimingRecord> reports;
  d.log.SwapReports(reports);
  ASSERT_GE(reports.size(), 24u);
  EXPECT_EQ(reports[1].frame - reports[0].frame, kBuffer);
}

}  // namespace
