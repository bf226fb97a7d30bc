// The callback's work without a device: where each clip lands in the stream, what a stop and a
// replacement do, and that the callback never releases a clip.
#include "winapi/ClickMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using winapi::Clip;
using winapi::ClipFormat;
using winapi::ClickMixer;
using winapi::CallbackRecord;
using winapi::Placement;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kT0 = 5'000 * kMs;
constexpr int kRate = 48000;
constexpr std::size_t kBuffer = 512;

// Sample i of the clip is i + 1 + base, so every output sample says which clip frame it is.
std::shared_ptr<const Clip> Numbered(std::size_t frames, float base = 0, int channels = 1) {
  auto c = std::make_shared<Clip>();
  c->format = {kRate, channels};
  for (std::size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch) c->samples.push_back(base + static_cast<float>(i + 1));
  return c;
}

// Drives a mixer as a perfectly regular device would: callback k renders frames
// [k * kBuffer, (k + 1) * kBuffer) and is entered when its first frame is due.
class Device {
 public:
  explicit Device(std::int64_t latency_ns, bool by_time = true, int channels = 1) {
    ClickMixer::Options o;
    o.format = {kRate, channels};
    o.latency_ns = latency_ns;
    o.place_by_time = by_time;
    o.clock.nominal_rate = kRate;
    mixer = std::make_unique<ClickMixer>(o);
    std::vector<Placement> room;
    room.reserve(64);
    mixer->SwapPlacements(room);
    channels_ = channels;
  }
  std::int64_t TimeOfFrame(std::int64_t f) const { return kT0 + f * 1'000'000'000 / kRate; }
  std::int64_t NextFrame() const { return static_cast<std::int64_t>(out.size() / channels_); }
  // Runs callbacks until `frame` has been rendered.
  void RenderThrough(std::int64_t frame) {
    while (NextFrame() <= frame) {
      std::vector<float> buf(kBuffer * channels_, -1.0f);
      mixer->Render(buf.data(), kBuffer, TimeOfFrame(NextFrame()));
      out.insert(out.end(), buf.begin(), buf.end());
    }
  }
  void Warm() { RenderThrough(kRate); }  // a second: the fit is ready
  std::int64_t FirstSound(std::int64_t from = 0) const {
    for (std::size_t i = static_cast<std::size_t>(from) * channels_; i < out.size(); ++i)
      if (out[i] != 0) return static_cast<std::int64_t>(i / channels_);
    return -1;
  }
  std::vector<Placement> Placements() {
    std::vector<Placement> room;
    room.reserve(64);
    mixer->SwapPlacements(room);
    return room;
  }

  std::unique_ptr<ClickMixer> mixer;
  std::vector<float> out;
  int channels_;
};

struct PlaceCase {
  std::string name;
  std::int64_t latency_us;
  std::int64_t call_offset_frames;  // after the last callback entered
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Placing : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placing, StartsAtTheFrameOfCallTimePlusLatency) {
  const PlaceCase& c = GetParam();
  Device dev(c.latency_us * 1000);
  dev.Warm();
  const std::int64_t last_callback = dev.NextFrame() - static_cast<std::int64_t>(kBuffer);
  const std::int64_t call = dev.TimeOfFrame(last_callback + c.call_offset_frames);
  dev.mixer->Start(Numbered(100), call);
  dev.RenderThrough(dev.NextFrame() + 3 * kBuffer);

  const auto expected = static_cast<std::int64_t>(
      std::llround(static_cast<double>(call + c.latency_us * 1000 - kT0) * kRate / 1e9));
  const std::int64_t at = dev.FirstSound(last_callback);
  EXPECT_NEAR(static_cast<double>(at), static_cast<double>(expected), 1.0);
  // All of it, in order, from its first frame.
  for (std::int64_t i = 0; i < 100; ++i) ASSERT_EQ(dev.out[static_cast<std::size_t>(at + i)], static_cast<float>(i + 1));
  EXPECT_EQ(dev.out[static_cast<std::size_t>(at + 100)], 0.0f);
  const auto p = dev.Placements();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].frame, at);
  EXPECT_FALSE(p[0].late);
  EXPECT_EQ(p[0].call_time, call);
}

INSTANTIATE_TEST_SUITE_P(
    MixerOffsets, Placing,
    ::testing::Values(PlaceCase{"IntoTheNextBuffer", 11'000, 10},
                      PlaceCase{"IntoTheOneAfter", 14'000, 400},
                      PlaceCase{"OnABoundary", 10'667, 0},
                      PlaceCase{"LongLatency", 40'000, 511}),
    [](const auto& info) { return info.param.name; });

TEST(ClickMixer, KeepsTheSpacingOfTheCallsNotOfTheBuffers) {
  Device dev(14 * kMs);
  dev.Warm();
  // Calls 17.3 ms apart: buffer-aligned starts would come 10.7 or 21.3 ms apart.
  std::vector<std::int64_t> starts;
  const std::int64_t call0 = dev.TimeOfFrame(dev.NextFrame()) + 123'456;
  for (int i = 0; i < 6; ++i) {
    const std::int64_t call = call0 + i * 17'300'000;
    dev.RenderThrough(static_cast<std::int64_t>(static_cast<double>(call - kT0) * kRate / 1e9));
    dev.mixer->Start(Numbered(50, 1000.0f * i), call);
  }
  dev.RenderThrough(dev.NextFrame() + 4 * kBuffer);
  for (const Placement& p : dev.Placements()) starts.push_back(p.frame);
  ASSERT_EQ(starts.size(), 6u);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), 17.3 * 48, 1.0);
  // Each clip is really where its placement says.
  for (std::size_t i = 0; i < starts.size(); ++i)
    EXPECT_EQ(dev.out[static_cast<std::size_t>(starts[i])], 1000.0f * static_cast<float>(i) + 1);
}

TEST(ClickMixer, StartsAtOnceWhenTheTargetIsAlreadyRendered) {
  Device dev(2 * kMs);  // shorter than a buffer: the target frame is often gone
  dev.Warm();
  const std::int64_t next = dev.NextFrame();
  // Called just after the callback that rendered [next - 512, next): target next - 400.
  dev.mixer->Start(Numbered(10), dev.TimeOfFrame(next - 500));
  dev.RenderThrough(next + kBuffer);
  EXPECT_EQ(dev.FirstSound(next - kBuffer), next);
  const auto p = dev.Placements();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].late);
  EXPECT_NEAR(p[0].target, static_cast<double>(next - 404), 1.0);
}

TEST(ClickMixer, BeforeTheFitIsReadyStartsAtTheNextCallback) {
  Device dev(14 * kMs);
  dev.RenderThrough(2 * kBuffer - 1);
  dev.mixer->Start(Numbered(10), dev.TimeOfFrame(2 * kBuffer - 100));
  dev.RenderThrough(4 * kBuffer);
  EXPECT_EQ(dev.FirstSound(), static_cast<std::int64_t>(2 * kBuffer));
  const auto p = dev.Placements();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(std::isnan(p[0].target));
}

TEST(ClickMixer, ACallTimeFarOffPlaysAtOnce) {
  for (std::int64_t call : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                            std::int64_t{0}, kT0 + 7'200'000 * kMs}) {
    Device dev(14 * kMs);
    dev.Warm();
    const std::int64_t next = dev.NextFrame();
    dev.mixer->Start(Numbered(10), call);
    dev.RenderThrough(next + kBuffer);
    EXPECT_EQ(dev.FirstSound(next - kBuffer), next) << call;
  }
}

TEST(ClickMixer, PlacingByCallbackIgnoresTheCallTime) {
  Device dev(14 * kMs, /*by_time=*/false);
  dev.Warm();
  const std::int64_t next = dev.NextFrame();
  dev.mixer->Start(Numbered(10), dev.TimeOfFrame(next - 500));
  dev.RenderThrough(next + kBuffer);
  EXPECT_EQ(dev.FirstSound(next - kBuffer), next);
}

TEST(ClickMixer, StopSilencesFromTheNextCallback) {
  Device dev(14 * kMs);
  dev.Warm();
  dev.mixer->Start(Numbered(5000), dev.TimeOfFrame(dev.NextFrame()));
  dev.RenderThrough(dev.NextFrame() + 2 * kBuffer);
  const std::int64_t cut = dev.NextFrame();
  ASSERT_NE(dev.out[static_cast<std::size_t>(cut - 1)], 0.0f);
  dev.mixer->Stop();
  EXPECT_FALSE(dev.mixer->Busy());
  dev.RenderThrough(cut + 3 * kBuffer);
  EXPECT_EQ(dev.FirstSound(cut), -1);
}

TEST(ClickMixer, StopAlsoDropsASoundNotYetStarted) {
  Device dev(30 * kMs);
  dev.Warm();
  dev.mixer->Start(Numbered(10), dev.TimeOfFrame(dev.NextFrame()));
  dev.RenderThrough(dev.NextFrame());  // placed, 30 ms ahead
  dev.mixer->Stop();
  dev.RenderThrough(dev.NextFrame() + 4 * kBuffer);
  EXPECT_EQ(dev.FirstSound(), -1);
}

TEST(ClickMixer, ANewSoundCutsTheOldOneAtItsOwnStart) {
  Device dev(14 * kMs);
  dev.Warm();
  const std::int64_t t = dev.TimeOfFrame(dev.NextFrame());
  dev.mixer->Start(Numbered(5000), t);
  dev.RenderThrough(dev.NextFrame() + kBuffer);
  dev.mixer->Start(Numbered(10, 10000), t + 10 * kMs);
  dev.RenderThrough(dev.NextFrame() + 3 * kBuffer);
  const auto p = dev.Placements();
  ASSERT_EQ(p.size(), 2u);
  const auto first = static_cast<std::size_t>(p[0].frame), second = static_cast<std::size_t>(p[1].frame);
  EXPECT_NEAR(static_cast<double>(second - first), 480, 1);
  // The old clip runs unbroken up to the new start, then the new one from its first frame.
  for (std::size_t i = first; i < second; ++i) ASSERT_EQ(dev.out[i], static_cast<float>(i - first + 1));
  EXPECT_EQ(dev.out[second], 10001.0f);
  EXPECT_EQ(dev.out[second + 10], 0.0f);
}

TEST(ClickMixer, FillsEveryChannel) {
  Device dev(14 * kMs, true, 2);
  dev.Warm();
  dev.mixer->Start(Numbered(3, 0, 2), dev.TimeOfFrame(dev.NextFrame()));
  dev.RenderThrough(dev.NextFrame() + 3 * kBuffer);
  const std::int64_t at = dev.FirstSound();
  ASSERT_GE(at, 0);
  const auto i = static_cast<std::size_t>(at) * 2;
  EXPECT_EQ(std::vector<float>(dev.out.begin() + static_cast<std::ptrdiff_t>(i), dev.out.begin() + static_cast<std::ptrdiff_t>(i + 8)),
            (std::vector<float>{1, 1, 2, 2, 3, 3, 0, 0}));
}

TEST(ClickMixer, RefusesClipsItCannotPlay) {
  Device dev(14 * kMs);
  dev.Warm();
  auto stereo = Numbered(10, 0, 2);  // the mixer is mono
  EXPECT_EQ(dev.mixer->Start(stereo, kT0), stereo);
  auto empty = std::make_shared<Clip>();
  empty->format = {kRate, 1};
  EXPECT_EQ(dev.mixer->Start(empty, kT0), empty);
  EXPECT_EQ(dev.mixer->Start(nullptr, kT0), nullptr);
  EXPECT_FALSE(dev.mixer->Busy());
}

// Render runs in the audio thread, where freeing memory could stall it: a clip may die only by
// way of Start's result, on the caller's thread.
TEST(ClickMixer, ReleasesClipsOnlyThroughStart) {
  Device dev(14 * kMs);
  dev.Warm();
  std::weak_ptr<const Clip> first;
  {
    auto clip = Numbered(100);
    first = clip;
    dev.mixer->Start(std::move(clip), dev.TimeOfFrame(dev.NextFrame()));
  }
  dev.RenderThrough(dev.NextFrame() + 4 * kBuffer);  // played to its end
  EXPECT_FALSE(first.expired()) << "the callback let go of a clip";

  bool handed_back = false;
  std::vector<std::weak_ptr<const Clip>> later;
  for (int i = 0; i < 6; ++i) {
    auto clip = Numbered(3000);
    later.push_back(clip);
    std::shared_ptr<const Clip> released = dev.mixer->Start(std::move(clip), dev.TimeOfFrame(dev.NextFrame()));
    if (released && released == first.lock()) {
      handed_back = true;
      released.reset();
      EXPECT_TRUE(first.expired());
    }
    dev.RenderThrough(dev.NextFrame() + (i % 2) * kBuffer);
    EXPECT_EQ(first.expired(), handed_back);
  }
  EXPECT_TRUE(handed_back);
  int alive = 0;
  for (auto& w : later) alive += !w.expired();
  EXPECT_LE(alive, 3);  // three slots, no more
}

TEST(ClickMixer, RecordsPlacementsOnlyWithinTheRoomGiven) {
  Device dev(14 * kMs);
  dev.Warm();
  std::vector<Placement> none;  // no capacity: Render must not allocate to record
  dev.mixer->SwapPlacements(none);
  dev.mixer->Start(Numbered(10), dev.TimeOfFrame(dev.NextFrame()));
  dev.RenderThrough(dev.NextFrame() + 2 * kBuffer);
  std::vector<Placement> got;
  dev.mixer->SwapPlacements(got);
  EXPECT_TRUE(got.empty());
}

TEST(ClickMixer, LogsCallbacksAsTheClockSawThemUpToTheRoomGiven) {
  Device dev(14 * kMs);
  std::vector<CallbackRecord> room;
  room.reserve(3);
  dev.mixer->SwapCallbacks(room);
  dev.RenderThrough(5 * kBuffer - 1);  // five callbacks
  std::vector<CallbackRecord> got;
  dev.mixer->SwapCallbacks(got);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.capacity(), 3u);  // filled in place, never grown
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto frame = static_cast<std::int64_t>(i) * kBuffer;
    EXPECT_EQ(got[i].frame, frame);
    EXPECT_EQ(got[i].time, dev.TimeOfFrame(frame));
    EXPECT_EQ(got[i].jumps, 0);
  }
}

}  // namespace
