// The SDL output on drivers that need no sound server: the dummy one, which runs callbacks like a
// device, and one that cannot open at all. Neither may crash or hold the caller up.
#include "winapi/SdlSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/winapi/WavImage.h"
#include "winapi/Sound.h"

namespace {

using Clock = std::chrono::steady_clock;
using winapi::SdlSoundOutput;

// Far beyond anything these calls take (microseconds), yet short enough that a call stuck on a
// missing server, or waiting for the audio thread, fails the test rather than hanging it.
constexpr auto kPrompt = std::chrono::seconds(2);

std::span<const std::byte> Bytes(const std::vector<std::uint8_t>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

class SdlSoundDriver : public ::testing::Test {
 protected:
  void Use(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("PULSE_LATENCY_MSEC");
  }
  const std::vector<std::uint8_t> click_ = wavimage::Linear(wavimage::kPcm, 16, 1, 44100, 400, wavimage::Ramp);
};

TEST_F(SdlSoundDriver, DummyPlaysAndStops) {
  Use("dummy");
  SdlSoundOutput out;
  ASSERT_TRUE(out.IsOpen());
  EXPECT_EQ(out.Driver(), "dummy");
  EXPECT_GT(out.LatencyNs(), 0);
  EXPECT_GT(out.BufferFrames(), 0);

  wavimage::GuardedBytes block(click_);
  const auto start = Clock::now();
  for (int i = 0; i < 50; ++i) {
    out.Stop();
    EXPECT_TRUE(out.Play(block.span(), i));
  }
  EXPECT_FALSE(out.Play(Bytes(std::vector<std::uint8_t>(100, 1)), 0));
  EXPECT_FALSE(out.Play({}, 0));
  EXPECT_LT(Clock::now() - start, kPrompt);
  block.Revoke();  // the caller's block is gone while the sound may still be playing

  // The callback takes the last sound up and places it.
  EXPECT_TRUE(out.Play(Bytes(click_), 0));
  std::vector<winapi::Placement> placed;
  for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
    for (auto& p : out.TakePlacements()) placed.push_back(p);
    if (!placed.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(placed.empty());
  EXPECT_GE(placed.back().frame, 0);
  EXPECT_GT(out.FramesRendered(), 0);
}

TEST_F(SdlSoundDriver, DummyThroughPlaySound) {
  Use("dummy");
  auto previous = winapi::SetSoundOutput(winapi::MakeSdlSoundOutput());
  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    winapi::PlaySound(nullptr, 0, winapi::SND_SYNC);
    EXPECT_TRUE(winapi::PlaySound(click_.data(), click_.size(), winapi::SND_MEMORY | winapi::SND_ASYNC));
  }
  EXPECT_LT(Clock::now() - start, kPrompt);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  winapi::SetSoundOutput(std::move(previous));  // closes while a sound may play
}

TEST_F(SdlSoundDriver, NoDeviceMeansSilence) {
  Use("nonexistent");
  const auto start = Clock::now();
  {
    SdlSoundOutput out;
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Play(Bytes(click_), 0));
    out.Stop();
    EXPECT_TRUE(out.TakePlacements().empty());
    EXPECT_FALSE(out.Fit().ready);
    EXPECT_EQ(out.FramesPerSecond(), 0);
  }
  auto previous = winapi::SetSoundOutput(winapi::MakeSdlSoundOutput());
  EXPECT_FALSE(winapi::PlaySound(click_.data(), click_.size(), winapi::SND_MEMORY | winapi::SND_ASYNC));
  EXPECT_FALSE(winapi::PlaySound(nullptr, 0, winapi::SND_SYNC));
  winapi::SetSoundOutput(std::move(previous));
  EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST_F(SdlSoundDriver, OpensAgainAfterClosing) {
  Use("dummy");
  for (int i = 0; i < 3; ++i) {
    SdlSoundOutput out;
    ASSERT_TRUE(out.IsOpen()) << i;
    EXPECT_TRUE(out.Play(Bytes(click_), 0));
  }
}

// libpulse takes the stream's queue from PULSE_LATENCY_MSEC: the output asks there for the
// queue in its options, follows its own options when they change, and leaves alone a value that
// the user set.
TEST_F(SdlSoundDriver, AsksTheServerForItsQueueUnlessTheUserChoseOne) {
  Use("dummy");
  unsetenv("PULSE_LATENCY_MSEC");
  const struct {
    int queue_ms;
    const char* expect;
  } cases[] = {
      {16, "16"},
      {24, "24"},  // a value of its own is replaced
      {0, "24"},   // no queue asked for: left as it was
  };
  for (const auto& c : cases) {
    SdlSoundOutput::Options options;
    options.server_queue_ms = c.queue_ms;
    SdlSoundOutput out(options);
    EXPECT_TRUE(out.IsOpen());
    const char* value = std::getenv("PULSE_LATENCY_MSEC");
    EXPECT_STREQ(value ? value : "(unset)", c.expect) << c.queue_ms << " ms";
  }
  setenv("PULSE_LATENCY_MSEC", "40", 1);
  { SdlSoundOutput out; }
  EXPECT_STREQ(std::getenv("PULSE_LATENCY_MSEC"), "40");
}

}  // namespace
