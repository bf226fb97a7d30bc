// The chooser's rules, with fake outputs: what it takes at start-up, that a server found later is
// taken only once no beat runs, and that it says nothing on each try.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/audio/WavImage.h"
#include "winapi/Kernel.h"
#include "audio/ChoosingOutput.h"

namespace {

using audio::ChoosingOutput;
using audio::ClipFormat;

constexpr ClipFormat kServerFormat{44100, 2};
constexpr ClipFormat kFallbackFormat{48000, 1};

// Everything the fakes and the chooser's hooks report, with waits for it.
struct World {
  std::mutex mutex;
  std::condition_variable changed_cv;
  std::vector<std::string> plays;  // "name@rate" of each click, in order
  std::vector<std::string> notes;
  std::vector<std::string> closed;
  std::vector<ClipFormat> changes;
  std::atomic<bool> server_up{false};
  std::atomic<bool> fallback_has_device{true};
  std::atomic<bool> server_hung{false};
  std::atomic<int> fallbacks_opened{0};
  std::atomic<int> server_tries{0};
  std::atomic<int> servers_opened{0};

  void Add(std::vector<std::string>& list, std::string what) {
    {
      std::lock_guard lock(mutex);
      list.push_back(std::move(what));
    }
    changed_cv.notify_all();
  }
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) {
    std::unique_lock lock(mutex);
    return changed_cv.wait_for(lock, timeout, [&] { return pred(); });
  }
  std::vector<std::string> Copy(const std::vector<std::string>& list) {
    std::lock_guard lock(mutex);
    return list;
  }
  std::vector<std::string> Plays() { return Copy(plays); }
};

class Fake : public audio::SoundOutput {
 public:
  Fake(World* world, std::string name, ClipFormat format) : world_(world), name_(std::move(name)), format_(format) {}
  ~Fake() override { world_->Add(world_->closed, name_); }
  ClipFormat Format() const override { return format_; }
  bool Play(std::span<const std::byte>, std::shared_ptr<const audio::Clip> clip, std::int64_t) override {
    world_->Add(world_->plays, name_ + "@" + (clip ? std::to_string(clip->format.rate) : std::string("none")));
    return true;
  }
  void Stop() override {}

 private:
  World* world_;
  std::string name_;
  ClipFormat format_;
};

class Chooser : public ::testing::Test {
 protected:
  std::unique_ptr<ChoosingOutput> Make(std::int64_t beat_gap_ns = 2'000'000'000) {
    ChoosingOutput::Choices c;
    c.server = [this](bool) {
      ++world_->server_tries;
      world_->changed_cv.notify_all();
      ChoosingOutput::Choices::Found found;
      found.hung = world_->server_hung;
      if (!world_->server_up) return found;
      found.name = "fake server";
      ++world_->servers_opened;
      found.output = std::make_unique<Fake>(world_.get(), "server", kServerFormat);
      return found;
    };
    c.fallback = [this](std::string* why) -> std::unique_ptr<audio::SoundOutput> {
      ++world_->fallbacks_opened;
      if (world_->fallback_has_device) return std::make_unique<Fake>(world_.get(), "fallback", kFallbackFormat);
      *why = "no device here";
      return nullptr;
    };
    c.note = [this](const std::string& line) { world_->Add(world_->notes, line); };
    c.changed = [this](ClipFormat f) {
      {
        std::lock_guard lock(world_->mutex);
        world_->changes.push_back(f);
      }
      world_->changed_cv.notify_all();
    };
    c.retry_ns = 2'000'000;
    c.beat_gap_ns = beat_gap_ns;
    return std::make_unique<ChoosingOutput>(std::move(c));
  }

  // One click as PlaySound hands it: decoded for the format the output gives now.
  bool Click(ChoosingOutput& out) {
    auto clip = audio::DecodeWav(Bytes(), out.Format());
    return out.Play(Bytes(), std::move(clip), winapi::CounterNow());
  }
  std::span<const std::byte> Bytes() const { return {reinterpret_cast<const std::byte*>(image_.data()), image_.size()}; }

  std::unique_ptr<World> world_ = std::make_unique<World>();
  const std::vector<std::uint8_t> image_ = wavimage::Linear(wavimage::kPcm, 16, 1, 22050, 300, wavimage::Ramp);
};

TEST_F(Chooser, StartUpTakesTheServerElseTheFallbackElseSaysOnceWhyItIsSilent) {
  struct Case {
    const char* what;
    bool server, hung, device;
    const char* heard;  // where a click goes; "" for nowhere
    const char* said;   // in the one line said at start-up; "" for none
    int fallbacks;      // fallbacks opened
  };
  for (const Case& c : {
           Case{"server", true, false, true, "server@44100", "", 0},
           Case{"fallback", false, false, true, "fallback@48000", "", 1},
           Case{"neither", false, false, false, "", "silent: no sound server answers and no device here", 1},
           // The fallback's way to a device may go through the hung server and hang with it.
           Case{"hung server", false, true, true, "", "silent: the sound server there does not answer", 0},
       }) {
    SCOPED_TRACE(c.what);
    world_->server_up = c.server;
    world_->server_hung = c.hung;
    world_->fallback_has_device = c.device;
    {
      auto out = Make();
      // Settled: an output in place, or the search for a server going on after the start.
      ASSERT_TRUE(world_->WaitFor([&] { return !world_->changes.empty() || world_->server_tries >= 2; }));
      EXPECT_EQ(Click(*out), *c.heard != '\0');
      EXPECT_EQ(world_->Plays(), *c.heard ? std::vector<std::string>{c.heard} : std::vector<std::string>{});
      EXPECT_EQ(out->OnServer(), c.server);
      EXPECT_EQ(world_->fallbacks_opened, c.fallbacks);
      if (c.server) {
        // Once on the server the search is over: a restart of it is the output's own business.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(world_->server_tries, 1);
      } else {
        // The search goes on, without a word per try.
        ASSERT_TRUE(world_->WaitFor([&] { return world_->server_tries >= 20; }));
      }
      const auto notes = world_->Copy(world_->notes);
      if (*c.said) {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].find(c.said), 0u) << notes[0];
      } else {
        EXPECT_EQ(notes, std::vector<std::string>{});
      }
    }
    world_ = std::make_unique<World>();
  }
}

// A hung server that comes round is taken like one that starts late.
TEST_F(Chooser, AHungServerThatAnswersLaterIsTaken) {
  world_->server_hung = true;
  auto out = Make(1'000'000);
  ASSERT_TRUE(world_->WaitFor([&] { return world_->notes.size() == 1; }));
  world_->server_hung = false;
  world_->server_up = true;
  ASSERT_TRUE(world_->WaitFor([&] { return world_->notes.size() == 2; }));
  EXPECT_TRUE(Click(*out));
  EXPECT_EQ(world_->Plays(), std::vector<std::string>{"server@44100"});
}

// A beat of clicks 10 ms apart runs on while the server comes up: every one of its clicks stays
// on the fallback. After the beat's gap the server is in place, the fallback closed, and the
// next Start plays on the server.
TEST_F(Chooser, AServerFoundDuringABeatIsTakenOnlyOnceTheBeatHasEnded) {
  constexpr std::int64_t kGapNs = 400'000'000;  // well past a 10 ms sleep on a loaded machine
  for (int attempt = 1;; ++attempt) {
    world_ = std::make_unique<World>();
    auto out = Make(kGapNs);
    ASSERT_TRUE(world_->WaitFor([&] { return world_->changes.size() == 1; }));
    // A test held up for half the gap (sanitizers on a machine busy with other tests) may have
    // ended its own beat, and the chooser is right to take the server then: such a try goes again.
    std::int64_t last = winapi::CounterNow(), widest = 0;
    const auto click = [&] {
      Click(*out);
      const std::int64_t now = winapi::CounterNow();
      widest = std::max(widest, now - last);
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // The beat is running when the server comes: before any click there is none to keep, and the
    // search may take the server before the test's first click.
    click();
    world_->server_up = true;
    while (world_->servers_opened == 0) click();
    // Past two of the gaps, so a chooser that swapped on a timer would have done it by now.
    for (const std::int64_t until = winapi::CounterNow() + 5 * kGapNs / 2; winapi::CounterNow() < until;) click();
    const auto during = world_->Plays();
    const bool on_server = out->OnServer();
    const bool closed = !world_->Copy(world_->closed).empty();
    widest = std::max(widest, winapi::CounterNow() - last);
    if (widest > kGapNs / 2) {
      if (attempt < 5) continue;
      GTEST_SKIP() << "every try was held up for " << widest / 1'000'000 << " ms or more after a click";
    }
    EXPECT_GT(during.size(), 20u);
    for (const auto& p : during) ASSERT_EQ(p, "fallback@48000") << "a click of the running beat went elsewhere";
    EXPECT_FALSE(on_server);
    EXPECT_FALSE(closed);

    ASSERT_TRUE(world_->WaitFor([&] { return world_->notes.size() == 1; })) << "not taken after the beat";
    EXPECT_NE(world_->notes[0].find("fake server"), std::string::npos) << world_->notes[0];
    EXPECT_TRUE(out->OnServer());
    EXPECT_EQ(world_->Copy(world_->closed), std::vector<std::string>{"fallback"});
    ASSERT_EQ(world_->changes.size(), 2u);
    EXPECT_EQ(world_->changes[1], kServerFormat) << "the prepared sound is decoded for the server";
    EXPECT_TRUE(Click(*out));
    EXPECT_EQ(world_->Plays().back(), "server@44100");
    return;
  }
}

// PlaySound reads the format, decodes, then plays: should the output change in between, the
// click is decoded again for the one it goes to rather than played at the wrong rate.
TEST_F(Chooser, AClickDecodedForTheOutputBeforeIsDecodedForTheNewOne) {
  auto out = Make(1'000'000);
  ASSERT_TRUE(world_->WaitFor([&] { return world_->changes.size() == 1; }));
  auto stale = audio::DecodeWav(Bytes(), out->Format());
  world_->server_up = true;
  ASSERT_TRUE(world_->WaitFor([&] { return out->OnServer(); }));
  EXPECT_TRUE(out->Play(Bytes(), stale, winapi::CounterNow()));
  EXPECT_EQ(world_->Plays(), std::vector<std::string>{"server@44100"});
}

// Ending the program while a found server waits for the beat to end: the chooser lets go at once.
TEST_F(Chooser, EndsWhileAFoundServerWaitsForTheBeat) {
  auto out = Make(60'000'000'000);
  ASSERT_TRUE(world_->WaitFor([&] { return world_->changes.size() == 1; }));
  Click(*out);
  world_->server_up = true;
  ASSERT_TRUE(world_->WaitFor([&] { return world_->servers_opened == 1; }));
  const std::int64_t t = winapi::CounterNow();
  out.reset();
  EXPECT_LT(winapi::CounterNow() - t, 5'000'000'000);
  EXPECT_EQ(world_->notes.size(), 0u);
}

}  // namespace
