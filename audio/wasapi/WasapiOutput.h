#pragma once
// The sound output on WASAPI's shared mode, event-driven: one stream on the default render
// endpoint, filled on a thread of its own each time the engine signals that it wants frames
// (under Wine, each time the thread looks, every kWinePollNs: see there).
// IAudioClock's position and its counter time are the timing reports; the engine's Scheduler
// (pull model) places the clicks on them. What was written to the engine's buffer is final.
//
// The stream follows the default device when the user changes it, and when the device is lost
// (the engine gives AUDCLNT_E_DEVICE_INVALIDATED, as Wine does when its sound server goes) it is
// opened again every kRetryNs until it is back. Once the scheduler finds the stream idle, the
// stream is let go (a stopped client still has the engine wake for it every period: under Wine
// its driver's thread and the sound server) and the thread waits for the next click alone, with
// no timer; that click opens the device again and the stream's frames go on where they stopped.
//
// A Stop that cuts a sound still queued stops the client and empties its buffer (Reset), so it is
// heard within a period, not after all that was queued; unless a click follows within
// kFlushDelayNs (the beat loop stops the last sound before each click). Stopped so, the stream is
// let go once the idle time has passed without a click.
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
#include "audio/wasapi/SlimLock.h"

namespace audio {

class WasapiOutput final : public SoundOutput {
 public:
  struct Options {
    // The engine's buffer asked for, in 100 ns units: 20 ms.
    std::int64_t buffer_hns = 200'000;
    // 0: what the stream holds beyond the frame playing, plus kSafetyMarginNs.
    std::int64_t latency_ns = 0;
    std::int64_t idle_ns = Scheduler::Options{}.idle_ns;
    // How the render thread learns that the engine wants frames: 0, from the engine's event; more,
    // by looking this often (ns); less than 0, by looking under Wine and from the event elsewhere.
    std::int64_t poll_ns = -1;
    // What is kept queued beyond the frame playing (ns, rounded up to whole frames, at most the
    // buffer): 0, the whole buffer. Less is heard sooner after a call and slips more readily.
    std::int64_t fill_ns = 0;
  };
  // Under Wine the engine's event is set by its driver's tick through Wine's server, which stops
  // for tens of milliseconds whenever it saves the registry (30 s at most after a key changed, as
  // the sound devices' keys do in every program that lists them): the tick waits for it, the
  // sound server's stream runs dry, and what plays after it slips by the gap. A thread that
  // looks for itself, and sleeps with the host's own sleep, asks that server nothing.
  static constexpr std::int64_t kWinePollNs = 2'000'000;
  // The thread writes within a fraction of a millisecond of reading the position.
  static constexpr std::int64_t kSafetyMarginNs = 1'000'000;
  // The queue reaches no further than the clicks can go (Scheduler::Due), rather than a whole
  // buffer beyond the position: under Wine the position lies up to 4.3 ms ahead of its line just
  // after a step. It is cut by no more than this, so 30 ms queued keep 25 ms after each pass.
  static constexpr std::int64_t kMaxTrimNs = 5'000'000;
  static constexpr std::int64_t kRetryNs = 500'000'000;
  static constexpr std::int64_t kFlushDelayNs = 2'000'000;

  // Opens the default device and returns once it is open (or is not there).
  explicit WasapiOutput(const Options& options);
  ~WasapiOutput() override;
  WasapiOutput(const WasapiOutput&) = delete;
  WasapiOutput& operator=(const WasapiOutput&) = delete;

  ClipFormat Format() const override { return format_; }
  bool Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) override;
  void Stop() override;
  OutputTiming Timing() const override;
  std::vector<Placement> TakePlacements() override;
  std::vector<TimingRecord> TakeReports(std::size_t room) override;

  // False without a device at start: then everything is a silent no-op.
  bool IsOpen() const { return opened_; }
  // "WASAPI shared, <device name>"
  std::string Name() const;
  // Why the first open failed, for the user.
  std::string Why() const;

  struct Status {
    bool running = false;  // the client is started
    bool lost = false;     // the device went; looking for it again
    int opens = 0;         // streams opened so far
    int wakes = 0;         // times the render thread woke
  };
  Status GetStatus() const;

  class Device;  // the render thread's COM objects

 private:
  void Run();
  void Wake();

  Options options_;
  mutable SlimLock mutex_;  // guards everything below that the render thread shares
  std::condition_variable_any opened_cv_;
  bool first_done_ = false;
  bool opened_ = false;
  bool quit_ = false;
  bool device_changed_ = false;
  std::string name_;
  std::string why_;
  ClipFormat format_;
  std::int64_t latency_ns_ = 0;
  int buffer_frames_ = 0;
  Status status_;
  ScheduleLog log_;
  std::unique_ptr<Scheduler> scheduler_;
  std::int64_t played_ = 0;     // the stream frame the device last said it played
  std::int64_t flush_at_ = -1;  // a Stop's time whose sound is to be emptied out; -1: none
  void* command_event_ = nullptr;  // HANDLE: a click after idle, a device change, the end
  std::thread thread_;
};

}  // namespace audio
