// The SDL output on drivers that need no sound server: the dummy one, which runs callbacks like a
// device, and one that cannot open at all. Neither may crash or hold the caller up.
#include "audio/sdl/SdlOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "winapi/Kernel.h"

#include "tests/audio/WavImage.h"
#include "audio/Sound.h"

namespace {

using Clock = std::chrono::steady_clock;
using audio::SdlOutput;

// Far beyond anything these calls take (microseconds), yet short enough that a call stuck on a
// missing server, or waiting for the audio thread, fails the test rather than hanging it.
constexpr auto kPrompt = std::chrono::seconds(2);

std::span<const std::byte> Bytes(const std::vector<std::uint8_t>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

std::shared_ptr<const audio::Clip> ClipOf(const std::vector<std::uint8_t>& v, audio::ClipFormat f) {
  return audio::DecodeWav(Bytes(v), f);
}

class SdlSoundDriver : public ::testing::Test {
 protected:
  void Use(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
  const std::vector<std::uint8_t> click_ = wavimage::Linear(wavimage::kPcm, 16, 1, 44100, 400, wavimage::Ramp);
};

TEST_F(SdlSoundDriver, DummyPlaysAndStops) {
  Use("dummy");
  SdlOutput out;
  ASSERT_TRUE(out.IsOpen());
  EXPECT_EQ(out.Driver(), "dummy");
  EXPECT_GT(out.LatencyNs(), 0);
  EXPECT_GT(out.BufferFrames(), 0);

  const auto clip = ClipOf(click_, out.Format());
  ASSERT_TRUE(clip);
  const auto start = Clock::now();
  for (int i = 0; i < 50; ++i) {
    out.Stop();
    EXPECT_TRUE(out.Play({}, clip, i));
  }
  EXPECT_FALSE(out.Play({}, nullptr, 0)) << "nothing to play";
  EXPECT_LT(Clock::now() - start, kPrompt);

  std::vector<audio::Placement> placed = out.TakePlacements();
  EXPECT_EQ(placed.size(), 50u);
  EXPECT_GE(placed.back().frame, 0);
  for (auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until && out.FramesRendered() == 0;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(out.FramesRendered(), 0);
}

TEST_F(SdlSoundDriver, DummyThroughPlaySound) {
  Use("dummy");
  auto previous = audio::SetSoundOutput(std::make_unique<SdlOutput>());
  wavimage::GuardedBytes block(click_);
  audio::PrepareSound(block.data(), block.size());
  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    audio::PlaySound(nullptr, 0, audio::SND_SYNC);
    EXPECT_TRUE(audio::PlaySound(block.data(), block.size(), audio::SND_MEMORY | audio::SND_ASYNC));
  }
  EXPECT_LT(Clock::now() - start, kPrompt);
  block.Revoke();  // the caller's block is gone while the sound may still be playing
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  audio::SetSoundOutput(std::move(previous));  // closes while a sound may play
  audio::PrepareSound(nullptr, 0);
}

TEST_F(SdlSoundDriver, NoDeviceMeansSilence) {
  Use("nonexistent");
  const auto start = Clock::now();
  {
    SdlOutput out;
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Play({}, ClipOf(click_, out.Format()), 0));
    out.Stop();
    EXPECT_TRUE(out.TakePlacements().empty());
    EXPECT_FALSE(out.Fit().ready);
  }
  auto previous = audio::SetSoundOutput(std::make_unique<SdlOutput>());
  EXPECT_FALSE(audio::PlaySound(click_.data(), click_.size(), audio::SND_MEMORY | audio::SND_ASYNC));
  EXPECT_FALSE(audio::PlaySound(nullptr, 0, audio::SND_SYNC));
  audio::SetSoundOutput(std::move(previous));
  EXPECT_LT(Clock::now() - start, kPrompt);
}

TEST_F(SdlSoundDriver, OpensAgainAfterClosing) {
  Use("dummy");
  for (int i = 0; i < 3; ++i) {
    SdlOutput out;
    ASSERT_TRUE(out.IsOpen()) << i;
    EXPECT_TRUE(out.Play({}, ClipOf(click_, out.Format()), 0));
  }
}

// Left alone, the device closes (a paused SDL device still feeds the sound card), but not while a
// sound plays; the next click opens it again, and the clicks after it go at their calls' distance
// from it whenever the new device starts.
TEST_F(SdlSoundDriver, ClosesWhenIdleAndOpensAgainForTheNextClick) {
  Use("dummy");
  struct IdleCase {
    const char* name;
    double sound_seconds;
  } cases[] = {{"click", 0.01}, {"sound of 1.5 s", 1.5}};
  for (const IdleCase& c : cases) {
    SdlOutput::Options o;
    o.idle_ns = 300'000'000;
    SdlOutput out(o);
    ASSERT_TRUE(out.IsOpen());
    auto clip = std::make_shared<audio::Clip>();
    clip->format = out.Format();
    clip->samples.assign(static_cast<std::size_t>(c.sound_seconds * out.Format().rate) * out.Format().channels, 0.5f);
    std::int64_t t = 0;
    winapi::QueryPerformanceCounter(&t);
    const auto played = Clock::now();
    ASSERT_TRUE(out.Play({}, clip, t));
    while (!out.Idle() && Clock::now() - played < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(out.Idle()) << c.name;
    EXPECT_GE(Clock::now() - played, std::chrono::duration<double>(std::max(0.3, c.sound_seconds))) << c.name;
    out.TakePlacements();

    // Calls 2 ms apart, made up so the test need not wait for them; the first opens the device.
    std::vector<std::int64_t> calls;
    winapi::QueryPerformanceCounter(&t);
    for (int i = 0; i < 3; ++i) {
      calls.push_back(t + i * 2'000'000);
      ASSERT_TRUE(out.Play({}, clip, calls.back())) << c.name;
    }
    EXPECT_FALSE(out.Idle());
    EXPECT_EQ(out.Opens(), 2);
    const auto placed = out.TakePlacements();
    ASSERT_EQ(placed.size(), 3u);
    for (const auto& p : placed) EXPECT_FALSE(p.late) << c.name;
    const double rate = static_cast<double>(placed[1].frame - placed[0].frame) / 2e-3;
    EXPECT_NEAR(rate, out.Format().rate, out.Format().rate * 0.06) << c.name;
    EXPECT_NEAR(static_cast<double>(placed[2].frame - placed[0].frame), rate * 4e-3, 1.0) << c.name;
  }
}

}  // namespace
