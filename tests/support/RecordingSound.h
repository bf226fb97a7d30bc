#pragma once
// A sound output that plays nothing and remembers every call, for tests of the window and of the
// sound layer: which clicks were started, when, and with which bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "audio/Sound.h"

namespace audio {

class RecordingSound final : public SoundOutput {
 public:
  struct Event {
    enum class Kind { kPlay, kStop };
    Kind kind = Kind::kPlay;
    std::int64_t time = 0;          // ns, monotonic: the call time for a play, the arrival for a stop
    std::vector<std::byte> bytes;   // a play's image, copied
    bool decoded = false;           // whether the real output would have sounded it
    std::size_t frames = 0;         // the length of the clip it was handed
  };

  ClipFormat Format() const override { return {}; }
  bool Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) override;
  void Stop() override;

  std::vector<Event> Events() const;
  std::vector<Event> Events(Event::Kind kind) const;
  std::size_t Clicks() const;  // plays that would have sounded
  std::size_t Plays() const;
  std::size_t Stops() const;
  void Clear();
  // Runs inside every stop call, before it is recorded: what the caller holds at that moment.
  void OnStop(std::function<void()> action);

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::function<void()> on_stop_;
};

}  // namespace audio
