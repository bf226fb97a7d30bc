// PlaySound's forms as the program uses them, seen through the recording output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/winapi/WavImage.h"
#include "winapi/Kernel.h"
#include "winapi/RecordingSound.h"
#include "winapi/Sound.h"

namespace {

using winapi::PlaySound;
using winapi::RecordingSound;
using Kind = RecordingSound::Event::Kind;

// Reads through QueryPerformanceCounter, the call the program itself uses, so the values can be
// compared with the times in the recorded events.
std::int64_t Now() {
  std::int64_t t = 0;
  winapi::QueryPerformanceCounter(&t);
  return t;
}

// Puts a recording output in place of the current one for the length of each test. SetSoundOutput
// takes ownership of the recorder, so rec_ is only a borrowed pointer, taken before the move.
class PlaySoundForms : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rec = std::make_unique<RecordingSound>();
    rec_ = rec.get();
    previous_ = winapi::SetSoundOutput(std::move(rec));
  }
  // The recorder comes back as the return value and is destroyed here, so rec_ dangles from this
  // point on.
  void TearDown() override { winapi::SetSoundOutput(std::move(previous_)); }

  RecordingSound* rec_ = nullptr;
  std::unique_ptr<winapi::SoundOutput> previous_;
  const std::vector<std::uint8_t> click_ = wavimage::Linear(wavimage::kPcm, 16, 1, 44100, 300, wavimage::Ramp);
};

TEST_F(PlaySoundForms, TheClickFormPlaysACopyTimedOnEntry) {
  const std::int64_t before = Now();
  EXPECT_TRUE(PlaySound(click_.data(), click_.size(), winapi::SND_MEMORY | winapi::SND_ASYNC));
  const std::int64_t after = Now();
  const auto events = rec_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::kPlay);
  EXPECT_TRUE(events[0].decoded);
  // The recorded time must fall between the two reads that bracket the call.
  EXPECT_GE(events[0].time, before);
  EXPECT_LE(events[0].time, after);
  // The sizes must agree before memcmp runs, or it could read past the shorter block.
  ASSERT_EQ(events[0].bytes.size(), click_.size());
  EXPECT_EQ(std::memcmp(events[0].bytes.data(), click_.data(), click_.size()), 0);
  EXPECT_EQ(rec_->Clicks(), 1u);
}

// One call and what it should leave in the recorder. A play counts once the block reaches the
// output, a click only if the block also decodes: the 20-byte cut block gives plays 1, clicks 0
// and a false result.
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
  // A null block is a stop whatever the flags and returns false. Without SND_MEMORY a block that
  // is not null never reaches the output, so all three counts stay 0.
  const std::vector<Form> forms = {
      {"stop", true, 0, winapi::SND_SYNC, false, 0, 1, 0},
      {"click form with a null block", true, 0, winapi::SND_MEMORY | winapi::SND_ASYNC, false, 0, 1, 0},
      {"click", false, whole, winapi::SND_MEMORY | winapi::SND_ASYNC, true, 1, 0, 1},
      {"synchronous memory form", false, whole, winapi::SND_MEMORY, true, 1, 0, 1},
      {"empty block", false, 0, winapi::SND_MEMORY | winapi::SND_ASYNC, false, 1, 0, 0},
      {"cut block", false, 20, winapi::SND_MEMORY | winapi::SND_ASYNC, false, 1, 0, 0},
      {"not a memory image", false, whole, winapi::SND_ASYNC, false, 0, 0, 0},
  };
  for (const Form& f : forms) {
    // The counts add up over calls, so each row starts from zero.
    rec_->Clear();
    const void* p = f.null_sound ? nullptr : click_.data();
    const std::size_t n = f.size == whole ? click_.size() : f.size;
    EXPECT_EQ(PlaySound(p, n, f.flags), f.result) << f.name;
    EXPECT_EQ(rec_->Plays(), f.plays) << f.name;
    EXPECT_EQ(rec_->Stops(), f.stops) << f.name;
    EXPECT_EQ(rec_->Clicks(), f.clicks) << f.name;
  }
  // Full-length garbage takes the same path as the cut block: handed to the output, but not
  // decoded.
  rec_->Clear();
  EXPECT_FALSE(PlaySound(junk.data(), junk.size(), winapi::SND_MEMORY | winapi::SND_ASYNC));
  EXPECT_EQ(rec_->Plays(), 1u);
  EXPECT_EQ(rec_->Clicks(), 0u);
}

TEST_F(PlaySoundForms, TheBeatPairArrivesInOrder) {
  for (int beat = 0; beat < 3; ++beat) {
    PlaySound(nullptr, 0, winapi::SND_SYNC);
    PlaySound(click_.data(), click_.size(), winapi::SND_MEMORY | winapi::SND_ASYNC);
  }
  const auto events = rec_->Events();
  ASSERT_EQ(events.size(), 6u);
  // Three beats give six events, with stops at even indexes and plays at odd ones.
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, i % 2 ? Kind::kPlay : Kind::kStop) << i;
    // The first event has no predecessor, and i - 1 would wrap around at zero.
    if (i) {
      EXPECT_GE(events[i].time, events[i - 1].time) << i;
    }
  }
  EXPECT_EQ(rec_->Clicks(), 3u);
}

// Calls the recorder directly, without PlaySound. Four threads of 200 rounds must give exactly 800
// stops and 800 clicks; a lost update would show as a lower count. Order is not checked, since the
// threads interleave freely.
TEST_F(PlaySoundForms, RecordsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i) {
        rec_->Stop();
        rec_->Play({reinterpret_cast<const std::byte*>(click_.data()), click_.size()}, i);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(rec_->Stops(), 800u);
  EXPECT_EQ(rec_->Clicks(), 800u);
}

TEST(PlaySoundWithoutOutput, EveryFormIsASilentNoOp) {
  auto previous = winapi::SetSoundOutput(nullptr);
  EXPECT_EQ(winapi::CurrentSoundOutput(), nullptr);
  const auto click = wavimage::Linear(wavimage::kPcm, 16, 1, 48000, 10, wavimage::Ramp);
  EXPECT_FALSE(PlaySound(nullptr, 0, winapi::SND_SYNC));
  EXPECT_FALSE(PlaySound(click.data(), click.size(), winapi::SND_MEMORY | winapi::SND_ASYNC));
  winapi::SetSoundOutput(std::move(previous));
}

TEST(SetSoundOutput, HandsBackThePreviousOutput) {
  auto first = std::make_unique<RecordingSound>();
  RecordingSound* first_raw = first.get();
  auto original = winapi::SetSoundOutput(std::move(first));
  EXPECT_EQ(winapi::CurrentSoundOutput(), first_raw);
  auto back = winapi::SetSoundOutput(std::make_unique<RecordingSound>());
  // The first recorder is still alive when the second is created, so their addresses must differ
  // and the pointer comparisons are meaningful.
  EXPECT_EQ(back.get(), first_raw);
  EXPECT_NE(winapi::CurrentSoundOutput(), first_raw);
  winapi::SetSoundOutput(std::move(original));
}

}  // namespace
