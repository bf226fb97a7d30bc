#pragma once
// The sound output on SDL2, for machines without a PulseAudio-protocol server: one float stream
// open for the object's life, rendered in SDL's callback, each click placed at the frame its call
// time plus a fixed latency maps to on a clock fitted to the callbacks' times.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "winapi/sound/ClickStream.h"
#include "winapi/sound/Placement.h"
#include "winapi/sound/Sound.h"
#include "winapi/sound/sdl/CallbackClock.h"

namespace winapi {

// One callback as the clock saw it.
struct CallbackRecord {
  std::int64_t time = 0;   // ns, monotonic, on entry
  std::int64_t frame = 0;  // frames rendered before it
  int jumps = 0;           // jumps the clock had seen after it
};

class SdlOutput final : public SoundOutput {
 public:
  struct Options {
    int rate = 48000;
    int channels = 2;
    // 4 ms. The delay from a call to the sound is one buffer period plus the margin below.
    int buffer_frames = 192;
    // 0: one buffer period plus kSafetyMarginNs.
    std::int64_t latency_ns = 0;
    bool place_by_time = true;  // false: start at the next callback, for comparison
  };
  // A sound placed less than a buffer period after its call may fall in a buffer already
  // rendered, and callbacks come early against the fitted line by a fraction of a millisecond.
  static constexpr std::int64_t kSafetyMarginNs = 800'000;

  SdlOutput();
  explicit SdlOutput(const Options& options);
  ~SdlOutput() override;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  ClipFormat Format() const override { return format_; }
  bool Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) override;
  void Stop() override;

  // False without a device: then everything is a silent no-op.
  bool IsOpen() const { return device_ != 0; }
  std::string Driver() const { return driver_; }
  int BufferFrames() const { return buffer_frames_; }
  std::int64_t LatencyNs() const { return latency_ns_; }

  // For measurements: every Play's placement since the last call (up to kMaxPlacements).
  std::vector<Placement> TakePlacements();
  // Every callback from the call on until the next (up to `capacity`); none before the first.
  std::vector<CallbackRecord> TakeCallbacks(std::size_t capacity);
  // The time<->frame line in use now; not ready before the stream has run for a moment.
  ClockFit Fit() const;
  std::int64_t FramesRendered() const;

  static constexpr std::size_t kMaxPlacements = 8192;

 private:
  static void Callback(void* self, unsigned char* stream, int len);
  // Swaps out a record the callback fills, for an empty one of the given room allocated here.
  template <typename T>
  std::vector<T> Take(std::vector<T>& kept, std::size_t capacity);

  std::uint32_t device_ = 0;
  bool subsystem_ = false;
  bool place_by_time_ = true;
  std::string driver_;
  ClipFormat format_;
  int buffer_frames_ = 0;
  std::int64_t latency_ns_ = 0;
  // Under the audio lock: the callback runs under it too, and never allocates or frees.
  std::unique_ptr<CallbackClock> clock_;
  std::unique_ptr<ClickStream> stream_;
  std::vector<Placement> placements_;
  std::vector<CallbackRecord> callbacks_;
};

}  // namespace winapi
