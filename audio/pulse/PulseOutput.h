#pragma once
// The sound output on a PulseAudio-protocol server (PulseAudio itself, or PipeWire through
// pipewire-pulse), with the client library's threaded main loop. The stream logic is
// the engine's Scheduler (write-ahead model); this class connects, keeps the stream fed and timed,
// and comes back by itself when the server or the device goes away. Once the scheduler finds the
// stream idle it corks the stream and stops asking for timing, so that neither it nor the server
// does anything while the program waits and the sink may suspend; the next click uncorks it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio/Placement.h"
#include "audio/Sound.h"
#include "audio/Scheduler.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_operation;
struct pa_server_info;
struct pa_sink_info;
struct pa_mainloop_api;

namespace audio {

class PulseOutput final : public SoundOutput {
 public:
  struct Options {
    int rate = 0;  // 0: the server's own
    int channels = 2;
    // The server holds this much of the stream, so a stall of the machine shorter than about
    // half of it never runs it dry; it asks for more in pieces of about half.
    std::int64_t queue_ns = 100'000'000;
    // What the sink is asked to hold ahead of playback, which a click must wait for. 256 is the
    // shortest graph period pipewire-pulse grants a client of its protocol: another such client
    // joining can then never shorten PipeWire's period under the stream, which would move it.
    std::uint32_t sink_frames = 256;
    std::int64_t latency_ns = 0;  // 0: chosen from the server's reports (the Scheduler)
    std::int64_t retry_ns = 500'000'000;
    std::string server;  // empty: the library's default (PULSE_SERVER and so on)
  };

  // Connects, waiting at most wait_ns for the server to answer; null when none does.
  static std::unique_ptr<PulseOutput> Open(const Options& options, std::int64_t wait_ns);
  ~PulseOutput() override;
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  ClipFormat Format() const override { return format_; }
  bool Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) override;
  void Stop() override;
  OutputTiming Timing() const override;
  std::vector<Placement> TakePlacements() override;
  std::vector<TimingRecord> TakeReports(std::size_t room) override;

  // For measurements and tests.
  struct Status {
    bool streaming = false;
    bool idle = false;   // corked for want of clicks
    int corks = 0;       // times it went idle
    std::int64_t latency_ns = 0;
    ClockFit fit;
    double lead_frames = 0;
    double scatter_frames = 0;
    int connects = 0;    // contexts that reached the server
    int streams = 0;     // streams that came up
    int underflows = 0;
    int late = 0;        // clicks that could not go at their place (dropped ones among them)
    std::string server;  // the server's name, as it gives it
  };
  Status GetStatus() const;

 private:
  explicit PulseOutput(const Options& options);

  // All below run in the main loop's thread or under its lock.
  void Connect();
  void DropContext();
  void CreateStream();
  void DropStream();
  void RetryLater();
  void ScheduleTiming(std::int64_t after_ns);
  void Send(const Scheduler::Change& change);
  void GoIdle(std::int64_t now);
  static void OnCorked(pa_stream* s, int success, void* self);
  static void OnCorkedTiming(pa_stream* s, int success, void* self);
  static void OnContextState(pa_context* c, void* self);
  static void OnServerInfo(pa_context* c, const pa_server_info* info, void* self);
  static void OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* self);
  void SetFormat(int rate);
  static void OnStreamState(pa_stream* s, void* self);
  static void OnWrite(pa_stream* s, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* s, void* self);
  static void OnMoved(pa_stream* s, void* self);
  static void OnTimingDue(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
  static void OnTiming(pa_stream* s, int success, void* self);
  static void OnRetryDue(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

  Options options_;
  ClipFormat format_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* timing_timer_ = nullptr;
  pa_time_event* retry_timer_ = nullptr;
  bool ready_ = false;     // the stream is up and its Scheduler runs
  pa_operation* timing_op_ = nullptr;  // the timing request on its way
  bool answered_ = false;  // the first connection settled, either way
  bool format_known_ = false;
  int server_rate_ = 0;
  std::int64_t settling_since_ = 0;  // a new stream, or a move to another sink
  std::unique_ptr<Scheduler> core_;
  ScheduleLog log_;  // across streams
  std::vector<float> buffer_;
  Status status_;
  unsigned random_ = 1;
};

}  // namespace audio
