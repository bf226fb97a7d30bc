#pragma once
// The sound output on SDL2: one float stream open for the object's life, clips decoded and
// converted to the stream's format on the caller's thread (and cached), and each clip placed at
// the frame that its call time plus a fixed latency maps to.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "winapi/ClickMixer.h"
#include "winapi/Sound.h"
#include "winapi/WavClip.h"

namespace winapi {

class SdlSoundOutput final : public SoundOutput {
 public:
  struct Options {
    int rate = 48000;
    int channels = 2;
    // 4 ms. The delay from a call to the sound is one buffer period plus the margin below, plus
    // what the server holds. Sizes that are no whole number of the server's blocks (2 ms on the
    // test sink) run dry far more often.
    int buffer_frames = 192;
    // What the sound server is asked to queue for the stream, in ms; 0 leaves it to SDL. SDL asks
    // PulseAudio for one buffer only, so the queue is all but empty each time SDL tops it up, and
    // a server stall of a few ms runs the stream dry: every frame after plays a block or more
    // late. At 240 bpm on the test sink: 384 frames with SDL's queue slipped 6 to 17 times in two
    // minutes (14.7 ms from call to sound); 192 or 384 frames with 16 ms, about once in two to
    // five minutes (16.7 and 20.7 ms). 8 ms slipped about once in 8 s, and 12, 18 or 20 ms made the
    // test sink run up to 0.03 % fast, which starved the stream over and over.
    int server_queue_ms = 16;
    // 0: one buffer period plus kSafetyMarginNs.
    std::int64_t latency_ns = 0;
    bool place_by_time = true;
  };
  // A sound placed less than a buffer period after its call may fall in a buffer already
  // rendered; callbacks also come early against the fitted line, by 0.1 to 0.2 ms in 99 of 100
  // and under 0.8 ms in 999 of 1000 here (more only around the server running dry). A placement
  // that comes too late anyway starts with the next buffer, that much late. With 192 frames this
  // gives 4.8 ms, and 16.7 ms from the call to the sound at the server.
  static constexpr std::int64_t kSafetyMarginNs = 800'000;

  SdlSoundOutput();
  explicit SdlSoundOutput(const Options& options);
  ~SdlSoundOutput() override;
  SdlSoundOutput(const SdlSoundOutput&) = delete;
  SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;

  bool Play(std::span<const std::byte> image, std::int64_t call_time) override;
  void Stop() override;

  // False without a device: then everything is a silent no-op.
  bool IsOpen() const { return device_ != 0; }
  std::string Driver() const { return driver_; }
  ClipFormat Format() const { return format_; }
  int BufferFrames() const { return buffer_frames_; }
  std::int64_t LatencyNs() const { return latency_ns_; }

  // For measurements: every Play's placement since the last call (up to kMaxPlacements).
  std::vector<Placement> TakePlacements();
  // Every callback from the call on until the next (up to `capacity`); none before the first.
  std::vector<CallbackRecord> TakeCallbacks(std::size_t capacity);
  // The time<->frame line in use now; not ready before the stream has run for a moment.
  ClockFit Fit() const;
  // The stream's real rate as measured; 0 until the fit is ready.
  double FramesPerSecond() const {
    const ClockFit fit = Fit();
    return fit.ready ? fit.frames_per_second : 0;
  }
  std::int64_t FramesRendered() const;

  static constexpr std::size_t kMaxPlacements = 8192;

 private:
  static void Callback(void* self, unsigned char* stream, int len);

  std::uint32_t device_ = 0;
  bool subsystem_ = false;
  std::string driver_;
  ClipFormat format_;
  int buffer_frames_ = 0;
  std::int64_t latency_ns_ = 0;
  std::unique_ptr<ClickMixer> mixer_;
  std::unique_ptr<ClipCache> cache_;
};

}  // namespace winapi
