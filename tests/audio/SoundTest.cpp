// PlaySound's forms as the program uses them, seen through the recording output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/audio/WavImage.h"
#include "winapi/Kernel.h"
#include "tests/support/RecordingSound.h"
#include "audio/Sound.h"

namespace {

using audio::PlaySound;
using audio::RecordingSound;
using Kind = RecordingSound::Event::Kind;

// Remembers the clips it was handed, without keeping them alive.
class Keeper : public audio::SoundOutput {
 public:
  audio::ClipFormat Format() const override { return {48000, 2}; }
  bool Play(std::span<const std::byte>, std::shared_ptr<const audio::Clip> clip, std::int64_t) override {
    if (throws) throw std::bad_alloc();
    clips.push_back(clip);
    return clip != nullptr;
  }
  void Stop() override {}
  std::vector<std::weak_ptr<const audio::Clip>> clips;
  bool throws = false;
};

// Puts the given output in place for one test, and the previous one back after it.
template <typename Output>
class WithOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    auto out = std::make_unique<Output>();
    out_ = out.get();
    previous_ = audio::SetSoundOutput(std::move(out));
  }
  void TearDown() override {
    audio::PrepareSound(nullptr, 0);
    audio::SetSoundOutput(std::move(previous_));
  }
  Output* out_ = nullptr;
  std::unique_ptr<audio::SoundOutput> previous_;
};

class PlaySoundForms : public WithOutput<RecordingSound> {
 protected:
  const std::vector<std::uint8_t> click_ = wavimage::Linear(wavimage::kPcm, 16, 1, 44100, 300, wavimage::Ramp);
};

TEST_F(PlaySoundForms, TheClickFormPlaysACopyTimedOnEntry) {
  const std::int64_t before = winapi::CounterNow();
  EXPECT_TRUE(PlaySound(click_.data(), click_.size(), audio::SND_MEMORY | audio::SND_ASYNC));
  const std::int64_t after = winapi::CounterNow();
  const auto events = out_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::kPlay);
  EXPECT_TRUE(events[0].decoded);
  EXPECT_GE(events[0].time, before);
  EXPECT_LE(events[0].time, after);
  ASSERT_EQ(events[0].bytes.size(), click_.size());
  EXPECT_EQ(std::memcmp(events[0].bytes.data(), click_.data(), click_.size()), 0);
  EXPECT_EQ(out_->Clicks(), 1u);
}

// A click is timed by the counter read that decided on it, as the beat loop's pass reads the
// counter, stops the sound and plays the next: not by when the call got through the Stop.
TEST_F(PlaySoundForms, AClickIsTimedByTheReadThatDecidedOnIt) {
  const auto click = [&] { PlaySound(click_.data(), click_.size(), audio::SND_MEMORY | audio::SND_ASYNC); };
  const auto time_of_last = [&] { return out_->Events(Kind::kPlay).back().time; };
  std::int64_t read = 0;

  winapi::QueryPerformanceCounter(&read);
  PlaySound(nullptr, 0, audio::SND_SYNC);
  click();
  EXPECT_EQ(time_of_last(), read) << "a Stop between the read and the click";

  // The read timed its click; one more without a read of its own is timed on entry.
  const std::int64_t before = winapi::CounterNow();
  click();
  EXPECT_GE(time_of_last(), before) << "a second click on the same read";

  // A read long before the call says nothing of when the caller decided.
  winapi::QueryPerformanceCounter(&read);
  std::this_thread::sleep_for(std::chrono::nanoseconds(2 * audio::kDecisionNs));
  const std::int64_t later = winapi::CounterNow();
  click();
  EXPECT_GE(time_of_last(), later) << "a read older than kDecisionNs";

  // Another thread's read times nothing here.
  std::thread([&] { winapi::QueryPerformanceCounter(&read); }).join();
  const std::int64_t entry = winapi::CounterNow();
  click();
  EXPECT_GE(time_of_last(), entry) << "another thread's read";
}

struct Form {
  const char* name;
  bool null_sound;
  std::size_t size;  // SIZE_MAX: the whole click
  std::uint32_t flags;
  bool result;
  std::size_t plays, stops, clicks;
};

TEST_F(PlaySoundForms, EachFormDoesWhatItSays) {
  const std::vector<std::uint8_t> junk(64, 0x33);
  const std::size_t whole = SIZE_MAX;
  const std::vector<Form> forms = {
      {"stop", true, 0, audio::SND_SYNC, false, 0, 1, 0},
      {"click form with a null block", true, 0, audio::SND_MEMORY | audio::SND_ASYNC, false, 0, 1, 0},
      {"click", false, whole, audio::SND_MEMORY | audio::SND_ASYNC, true, 1, 0, 1},
      {"synchronous memory form", false, whole, audio::SND_MEMORY, true, 1, 0, 1},
      {"empty block", false, 0, audio::SND_MEMORY | audio::SND_ASYNC, false, 1, 0, 0},
      {"cut block", false, 20, audio::SND_MEMORY | audio::SND_ASYNC, false, 1, 0, 0},
      {"not a memory image", false, whole, audio::SND_ASYNC, false, 0, 0, 0},
  };
  for (const Form& f : forms) {
    out_->Clear();
    const void* p = f.null_sound ? nullptr : click_.data();
    const std::size_t n = f.size == whole ? click_.size() : f.size;
    EXPECT_EQ(PlaySound(p, n, f.flags), f.result) << f.name;
    EXPECT_EQ(out_->Plays(), f.plays) << f.name;
    EXPECT_EQ(out_->Stops(), f.stops) << f.name;
    EXPECT_EQ(out_->Clicks(), f.clicks) << f.name;
  }
  out_->Clear();
  EXPECT_FALSE(PlaySound(junk.data(), junk.size(), audio::SND_MEMORY | audio::SND_ASYNC));
  EXPECT_EQ(out_->Plays(), 1u);
  EXPECT_EQ(out_->Clicks(), 0u);
}

TEST_F(PlaySoundForms, TheBeatPairArrivesInOrder) {
  for (int beat = 0; beat < 3; ++beat) {
    PlaySound(nullptr, 0, audio::SND_SYNC);
    PlaySound(click_.data(), click_.size(), audio::SND_MEMORY | audio::SND_ASYNC);
  }
  const auto events = out_->Events();
  ASSERT_EQ(events.size(), 6u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, i % 2 ? Kind::kPlay : Kind::kStop) << i;
    if (i) {
      EXPECT_GE(events[i].time, events[i - 1].time) << i;
    }
  }
  EXPECT_EQ(out_->Clicks(), 3u);
}

// The stop and click forms called from several threads at once, two sounds taking turns in
// the one decoded slot: every call reaches the output, each click with its own sound's clip.
TEST_F(PlaySoundForms, CallsFromManyThreadsEachPlayTheirOwnSound) {
  const std::vector<std::uint8_t> sounds[] = {
      click_, wavimage::Linear(wavimage::kPcm, 16, 2, 22050, 700, wavimage::Ramp)};
  std::size_t frames[2];
  for (int k = 0; k < 2; ++k) {
    const auto clip = audio::DecodeWav({reinterpret_cast<const std::byte*>(sounds[k].data()), sounds[k].size()},
                                        out_->Format());
    ASSERT_TRUE(clip);
    frames[k] = clip->Frames();
  }
  ASSERT_NE(frames[0], frames[1]);
  ASSERT_NE(sounds[0].size(), sounds[1].size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&sounds, t] {
      for (int i = 0; i < 300; ++i) {
        const auto& mine = sounds[(t + i) % 2];
        PlaySound(nullptr, 0, audio::SND_SYNC);
        PlaySound(mine.data(), mine.size(), audio::SND_MEMORY | audio::SND_ASYNC);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(out_->Stops(), 1200u);
  const auto plays = out_->Events(Kind::kPlay);
  ASSERT_EQ(plays.size(), 1200u);
  std::size_t wrong = 0;
  for (const auto& p : plays) {
    const int k = p.bytes.size() == sounds[0].size() ? 0 : 1;
    if (!p.decoded || p.frames != frames[k]) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "clicks that were handed another sound's clip, or none";
}

class PreparedSound : public WithOutput<Keeper> {
 protected:
  bool Click(const wavimage::GuardedBytes& b) {
    return PlaySound(b.data(), b.size(), audio::SND_MEMORY | audio::SND_ASYNC);
  }
};

// Decoded when loaded: from then on the click call never reads the image, so it costs the same
// for a sound of any size. The block is made unreadable to prove it.
TEST_F(PreparedSound, TheClickCallNeverReadsAPreparedImage) {
  const auto image = wavimage::Linear(wavimage::kPcm, 16, 2, 44100, 20000, wavimage::Ramp);
  wavimage::GuardedBytes block(image);
  audio::PrepareSound(block.data(), block.size());
  block.Revoke();
  for (int beat = 0; beat < 3; ++beat) {
    PlaySound(nullptr, 0, audio::SND_SYNC);
    EXPECT_TRUE(Click(block));
  }
  ASSERT_EQ(out_->clips.size(), 3u);
  EXPECT_FALSE(out_->clips[0].expired());
  EXPECT_EQ(out_->clips[0].lock(), out_->clips[2].lock()) << "one clip, decoded once";
}

// One clip is kept: a new image replaces the old one's, and a forgotten block is read afresh.
TEST_F(PreparedSound, KeepsOnlyTheLatestImagesClip) {
  const auto a = wavimage::Linear(wavimage::kPcm, 16, 1, 48000, 300, wavimage::Ramp);
  auto b = a;
  b.back() ^= 1;  // same size, other content: a block refilled in place
  wavimage::GuardedBytes block_a(a);
  audio::PrepareSound(block_a.data(), block_a.size());
  ASSERT_TRUE(Click(block_a));
  const std::weak_ptr<const audio::Clip> first = out_->clips.back();
  wavimage::GuardedBytes block_b(b);
  audio::PrepareSound(block_b.data(), block_b.size());
  EXPECT_TRUE(first.expired()) << "the old clip's memory went with its image";
  ASSERT_TRUE(Click(block_b));
  EXPECT_NE(out_->clips.back().lock(), nullptr);

  // A block never prepared (or forgotten) still plays, decoded at the call.
  audio::ForgetSound(block_b.data());
  EXPECT_TRUE(Click(block_b));
  EXPECT_TRUE(Click(block_a));
  audio::PrepareSound(nullptr, 0);
  EXPECT_TRUE(Click(block_a));
}

// Whatever fails inside the call, the caller only gets a silent beat.
TEST_F(PreparedSound, AFailureInsideTheCallNeverReachesTheCaller) {
  const auto image = wavimage::Linear(wavimage::kPcm, 16, 1, 48000, 300, wavimage::Ramp);
  wavimage::GuardedBytes block(image);
  audio::PrepareSound(block.data(), block.size());
  out_->throws = true;
  bool started = true;
  EXPECT_NO_THROW(started = Click(block));
  EXPECT_FALSE(started);
  out_->throws = false;
  EXPECT_TRUE(Click(block));
}

TEST(PlaySoundWithoutOutput, EveryFormIsASilentNoOp) {
  auto previous = audio::SetSoundOutput(nullptr);
  EXPECT_EQ(audio::CurrentSoundOutput(), nullptr);
  const auto click = wavimage::Linear(wavimage::kPcm, 16, 1, 48000, 10, wavimage::Ramp);
  EXPECT_FALSE(PlaySound(nullptr, 0, audio::SND_SYNC));
  EXPECT_FALSE(PlaySound(click.data(), click.size(), audio::SND_MEMORY | audio::SND_ASYNC));
  audio::SetSoundOutput(std::move(previous));
}

TEST(SetSoundOutput, HandsBackThePreviousOutput) {
  auto first = std::make_unique<RecordingSound>();
  RecordingSound* first_raw = first.get();
  auto original = audio::SetSoundOutput(std::move(first));
  EXPECT_EQ(audio::CurrentSoundOutput(), first_raw);
  auto back = audio::SetSoundOutput(std::make_unique<RecordingSound>());
  EXPECT_EQ(back.get(), first_raw);
  EXPECT_NE(audio::CurrentSoundOutput(), first_raw);
  audio::SetSoundOutput(std::move(original));
}

}  // namespace
