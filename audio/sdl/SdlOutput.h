#pragma once
// The sound output on SDL2, for machines without a PulseAudio-protocol server: one float stream,
// rendered in SDL's callback. The callbacks' times are its timing reports; the engine's Scheduler
// (pull model) places the clicks on them.
//
// A paused SDL device still feeds silence to the sound card, so once the scheduler finds the
// stream idle the device is closed, and the next click opens it again (the scheduler anchors the
// clicks of the new device).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/Placement.h"
#include "audio/Scheduler.h"
#include "audio/Sound.h"

namespace audio {

class SdlOutput final : public SoundOutput {
 public:
  struct Options {
    int rate = 48000;
    int channels = 2;
    // 4 ms. The delay from a call to the sound is one buffer period plus the margin below.
    int buffer_frames = 192;
    // 0: one buffer period plus kSafetyMarginNs.
    std::int64_t latency_ns = 0;
    // No click for this long and nothing sounding: the device is closed until the next click.
    std::int64_t idle_ns = Scheduler::Options{}.idle_ns;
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
  OutputTiming Timing() const override;
  std::vector<Placement> TakePlacements() override;
  std::vector<TimingRecord> TakeReports(std::size_t room) override;

  // False without a device: then everything is a silent no-op.
  bool IsOpen() const { return opened_; }
  // Whether the device is closed for want of clicks.
  bool Idle() const;
  int Opens() const { return opens_; }
  std::string Driver() const { return driver_; }
  int BufferFrames() const { return buffer_frames_; }
  std::int64_t LatencyNs() const { return latency_ns_; }

  // The time<->frame line in use now; not ready before the stream has run for a moment.
  ClockFit Fit() const;
  std::int64_t FramesRendered() const;

 private:
  static void Callback(void* self, unsigned char* stream, int len);
  // Under device_mutex_.
  bool OpenDevice();
  void CloseWhenIdle();
  // Runs `f` on the scheduler under the locks the callback respects.
  template <typename F>
  auto Locked(F f) const;

  // device_ is opened and closed under device_mutex_; everything the callback touches is under
  // the audio lock as well while a device is open.
  mutable std::mutex device_mutex_;
  std::uint32_t device_ = 0;
  bool opened_ = false;
  int opens_ = 0;
  bool subsystem_ = false;
  Options options_;
  // The closer waits, without a timer, for the callback to find the stream idle.
  std::thread closer_;
  std::mutex closer_mutex_;
  std::condition_variable closer_wake_;
  std::atomic<bool> idle_due_{false};
  bool quit_ = false;
  std::string driver_;
  ClipFormat format_;
  int buffer_frames_ = 0;
  std::int64_t latency_ns_ = 0;
  // Under the audio lock: the callback runs under it too, and never allocates or frees.
  ScheduleLog log_;
  std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace audio
