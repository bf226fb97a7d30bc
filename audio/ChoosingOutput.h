#pragma once
// The output that keeps the choice of output open for the program's life. It looks for a sound
// server on a thread of its own, so the window never waits for one, and hands each click to the
// output chosen. A server that comes up after the program (a desktop whose server starts late, a
// user who starts one) is taken between beats: every click of a running beat goes to one output.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "audio/Sound.h"

namespace audio {

class ChoosingOutput final : public SoundOutput {
 public:
  struct Choices {
    // The server's output if one answers now, else null. `first`: the try at start-up. Called on
    // the chooser's thread only, and not again once one answered.
    struct Found {
      std::unique_ptr<SoundOutput> output;
      std::string name;
      // A server is there but does not answer (it hangs): the fallback is not tried then, as its
      // own way to the device may well go through that server and hang with it.
      bool hung = false;
      std::string why;  // without an output: why not, for the user
    };
    std::function<Found(bool first)> server;
    // Where no server is there at start-up: null when it has no device either, and why in *why.
    std::function<std::unique_ptr<SoundOutput>(std::string* why)> fallback;
    // One line for the user: at start-up when nothing can sound, and when a server is taken up.
    std::function<void(const std::string&)> note;
    // After each change of output, with the new one's format, on the chooser's thread.
    std::function<void(ClipFormat)> changed;
    std::int64_t retry_ns = 1'000'000'000;
    // A click this long after the one before starts a beat anew: the longest interval a beat has
    // (1.5 s at 40 per minute) and a margin for a late pass.
    std::int64_t beat_gap_ns = 2'000'000'000;
    ClipFormat format;  // what clips are decoded for until an output is in place
  };

  explicit ChoosingOutput(Choices choices);
  ~ChoosingOutput() override;
  ChoosingOutput(const ChoosingOutput&) = delete;
  ChoosingOutput& operator=(const ChoosingOutput&) = delete;

  ClipFormat Format() const override;
  bool Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) override;
  void Stop() override;
  // Those of the output chosen.
  OutputTiming Timing() const override;
  std::vector<Placement> TakePlacements() override;
  std::vector<TimingRecord> TakeReports(std::size_t room) override;

  // Whether the server's output plays now (and the search is over).
  bool OnServer() const;

 private:
  void Run();
  // Puts next in place once no beat runs (at once when nothing plays yet); false when stopping.
  bool Install(std::unique_ptr<SoundOutput> next, bool server);
  bool Idle() const;  // under mutex_
  void Note(const std::string& line) const;

  Choices choices_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<SoundOutput> current_;
  bool on_server_ = false;
  bool stopping_ = false;
  bool played_ = false;
  std::int64_t last_play_ = 0;
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace audio
