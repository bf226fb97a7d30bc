// The click timeline every output renders from, and where a click goes for its call time.
#include "audio/ClickStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/Placement.h"

namespace {

using audio::Clip;
using audio::ClickStream;
using audio::ClipFormat;

constexpr int kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;

// Sample i of the clip is base + i + 1, so every sample rendered says which clip frame it is.
std::shared_ptr<const Clip> Numbered(std::size_t frames, float base = 0, int channels = 1) {
  auto c = std::make_shared<Clip>();
  c->format = {kRate, channels};
  for (std::size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch) c->samples.push_back(base + static_cast<float>(i + 1) + 0.5f * ch);
  return c;
}

std::vector<float> Frames(const ClickStream& s, std::int64_t from, std::size_t n) {
  std::vector<float> out(n * static_cast<std::size_t>(s.Format().channels), -1.0f);
  s.Render(from, n, out.data());
  return out;
}

TEST(ClickStream, PlaysEachSoundFromItsFrameUntilItEndsOrTheNextStarts) {
  ClickStream s({kRate, 1});
  ClickStream::Released released;
  s.Start(Numbered(10, 0), 5, 0, &released);
  s.Start(Numbered(10, 100), 12, 0, &released);
  const auto out = Frames(s, 0, 30);
  for (int f = 0; f < 30; ++f) {
    float want = 0;
    if (f >= 5 && f < 12) want = static_cast<float>(f - 5 + 1);
    if (f >= 12 && f < 22) want = 100 + static_cast<float>(f - 12 + 1);
    EXPECT_EQ(out[static_cast<std::size_t>(f)], want) << "frame " << f;
  }
}

TEST(ClickStream, ASoundAtOrBeforeALaterOneDropsThatOne) {
  ClickStream s({kRate, 1});
  ClickStream::Released released;
  s.Start(Numbered(10, 100), 20, 0, &released);  // placed, not yet sounding
  s.Start(Numbered(10, 0), 15, 0, &released);
  EXPECT_EQ(released.size(), 1u) << "the later sound is gone";
  const auto out = Frames(s, 15, 15);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[9], 10);
  EXPECT_EQ(out[10], 0) << "nothing of the dropped sound";
}

TEST(ClickStream, ChangesCoverTheFramesAlreadyRenderedThatDiffer) {
  ClickStream s({kRate, 1});
  ClickStream::Released released;
  std::vector<float> buf(2 * 1000);
  s.Next(1000, buf.data());
  // A sound inside what was rendered: from its start to the end of what was rendered.
  auto c = s.Start(Numbered(100), 400, 300, &released);
  EXPECT_EQ(c.from, 400);
  EXPECT_EQ(c.to, 500);
  // A longer one cutting it: up to the longer end, within what was rendered.
  c = s.Start(Numbered(800), 450, 300, &released);
  EXPECT_EQ(c.from, 450);
  EXPECT_EQ(c.to, 1000);
  // Silence only where there was sound.
  c = s.Silence(700, 300, &released);
  EXPECT_EQ(c.from, 700);
  EXPECT_EQ(c.to, 1000);
  c = s.Silence(800, 300, &released);
  EXPECT_TRUE(c.Empty());
  // A sound placed after what was rendered changes nothing rendered.
  EXPECT_TRUE(s.Start(Numbered(10), 1200, 900, &released).Empty());
}

TEST(ClickStream, SilenceCutsTheSoundAndDropsWhatWasToCome) {
  ClickStream s({kRate, 1});
  ClickStream::Released released;
  s.Start(Numbered(100), 0, 0, &released);
  s.Start(Numbered(100, 500), 300, 0, &released);
  s.Silence(50, 0, &released);
  EXPECT_EQ(released.size(), 1u);
  const auto out = Frames(s, 0, 400);
  EXPECT_EQ(out[49], 50);
  for (std::size_t f = 50; f < 400; ++f) ASSERT_EQ(out[f], 0) << f;
  EXPECT_FALSE(s.SoundsFrom(50));
  EXPECT_TRUE(s.SoundsFrom(10));
}

TEST(ClickStream, LetsGoOfSoundsOnlyOnceTheyCanNoLongerBeRendered) {
  ClickStream s({kRate, 1});
  ClickStream::Released released;
  auto first = Numbered(100);
  std::weak_ptr<const Clip> watch = first;
  s.Start(first, 0, 0, &released);
  first.reset();
  // Cut at 50 by the next one, but frames before 40 may still be rendered again: kept.
  s.Start(Numbered(10), 50, 40, &released);
  EXPECT_TRUE(released.empty());
  EXPECT_FALSE(watch.expired());
  s.Start(Numbered(10), 200, 55, &released);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], watch.lock());
  released.clear();
  EXPECT_TRUE(watch.expired()) << "the caller freed it, outside any lock";
  EXPECT_LE(s.Voices(), 2u);
}

TEST(ClickStream, FillsEveryChannelAndRefusesClipsOfAnotherFormat) {
  ClickStream s({kRate, 2});
  ClickStream::Released released;
  s.Start(Numbered(4, 0, 2), 1, 0, &released);
  const auto out = Frames(s, 0, 6);
  const std::vector<float> want = {0, 0, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 0, 0};
  EXPECT_EQ(out, want);
  for (auto bad : {Numbered(4, 0, 1), std::shared_ptr<const Clip>(std::make_shared<Clip>(Clip{{kRate, 2}, {}}))}) {
    EXPECT_TRUE(s.Start(bad, 0, 0, &released).Empty());
  }
  EXPECT_EQ(Frames(s, 0, 6), want) << "refused clips leave the stream as it was";
}

// Where a click goes: its call time plus the latency, on the output's line; never before the first
// frame that can still change, and never more than a hold ahead.
struct PlaceCase {
  std::string name;
  bool ready;
  std::int64_t call_offset_ns;  // from the line's reference time
  std::int64_t earliest, latest;
  std::int64_t frame;
  bool late;
};

class Placing : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placing, StartsAtCallTimePlusLatencyOrAsEarlyAsItCan) {
  const PlaceCase& c = GetParam();
  audio::ClockFit line;
  line.ready = c.ready;
  line.frames_per_second = kRate;
  line.ref_time = 50'000 * kMs;
  line.ref_frame = 1000;
  const auto p = audio::Place(line, line.ref_time + c.call_offset_ns, 10 * kMs, c.earliest, c.latest);
  EXPECT_EQ(p.frame, c.frame);
  EXPECT_EQ(p.late, c.late);
}

INSTANTIATE_TEST_SUITE_P(
    Placement, Placing,
    ::testing::Values(
        // 10 ms of latency is 480 frames.
        PlaceCase{"AtItsTarget", true, 0, 1000, 10000, 1480, false},
        PlaceCase{"SpacedAsTheCalls", true, 250 * kMs, 1000, 100000, 1480 + 12000, false},
        PlaceCase{"TargetGoneStartsAtTheEarliest", true, -20 * kMs, 1200, 10000, 1200, true},
        PlaceCase{"FarAheadIsHeldOff", true, 5'000 * kMs, 1000, 49000, 49000, false},
        PlaceCase{"NoLineStartsAtTheEarliest", false, 0, 1300, 10000, 1300, false},
        PlaceCase{"ACallTimeHoursOffStartsAtTheEarliest", true, 4'000'000 * kMs, 1000, 10000, 1000, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
