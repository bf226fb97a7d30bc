#pragma once
// The sound output on SDL2, for machines without a PulseAudio-protocol server: one float stream,
// rendered in SDL's callback, each click placed at the frame its call time plus a fixed latency
// maps to on a clock fitted to the callbacks' times.
//
// A paused SDL device still feeds silence to the sound card, so five seconds after the last click
// (with nothing left sounding) the device is closed, and the next click opens it again. The first
// click then goes a latency after the first frame the new device renders, and the clicks after it
// at their calls' distance from it, until the clock fitted to the new device's callbacks has run
// a while: no interval in between moves, whenever the device starts playing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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
    // No click for this long and nothing sounding: the device is closed until the next click.
    std::int64_t idle_ns = 5'000'000'000;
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
  bool IsOpen() const { return opened_; }
  // Whether the device is closed for want of clicks.
  bool Idle() const;
  int Opens() const { return opens_; }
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
  // Under device_mutex_.
  bool OpenDevice();
  void CloseWhenIdle();
  // Swaps out a record the callback fills, for an empty one of the given room allocated here.
  template <typename T>
  std::vector<T> Take(std::vector<T>& kept, std::size_t capacity);

  // device_ is opened and closed under device_mutex_; everything the callback touches is under
  // the audio lock as well while a device is open.
  mutable std::mutex device_mutex_;
  std::uint32_t device_ = 0;
  bool opened_ = false;
  int opens_ = 0;
  bool subsystem_ = false;
  std::int64_t idle_ns_ = 0;
  Options options_;
  std::int64_t last_play_ = 0;
  // The closer waits, without a timer, for the callback to find the stream idle.
  std::thread closer_;
  std::mutex closer_mutex_;
  std::condition_variable closer_wake_;
  std::atomic<bool> idle_due_{false};
  bool quit_ = false;
  // After an opening: the first click's frame and call, the rate from before, the extra delay.
  bool anchored_ = false;
  bool fresh_ = false;  // opened again, no click yet
  std::int64_t opened_at_ = 0;
  double anchor_frame_ = 0;
  std::int64_t anchor_call_ = 0;
  double anchor_rate_ = 0;
  std::int64_t extra_ns_ = 0;
  PlacedBefore before_;  // the last click placed, which the next counts from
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
