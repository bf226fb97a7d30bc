/*
 * Plays clips through a PulseAudio server, and keeps doing so when the server or the sink goes
 * away. Connecting is a chain of callbacks: the context becomes ready, the server and sink reports
 * fix the format, the stream opens, and a Scheduler is made for it. From then on the server's
 * requests pull samples from that Scheduler, while Play and Stop rewrite what is already queued. A
 * timer asks for timing reports that the Scheduler works from, and corks the stream when it is
 * idle. Callbacks run on the loop's thread with its lock held; calls from other threads take the
 * same lock through Lock.
 */
#include "audio/pulse/PulseOutput.h"

#include <pulse/pulseaudio.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "winapi/Kernel.h"
#include "winapi/Priority.h"

namespace audio {

namespace {

// The server stamps its reports with the wall clock; the program keeps time on the monotonic one.
std::int64_t WallToMonotonic(const timeval& wall) {
  // The offset between the clocks is measured anew on each call, so a wall clock that has been set
  // does not leave a stale offset behind. With the wall at 1000 s and the monotonic clock at 400 s
  // the offset is 600 s, and a stamp of 999.5 s becomes 399.5 s.
  timespec w{}, m{};
  clock_gettime(CLOCK_REALTIME, &w);
  clock_gettime(CLOCK_MONOTONIC, &m);
  const std::int64_t offset = (static_cast<std::int64_t>(w.tv_sec) - m.tv_sec) * 1'000'000'000 + (w.tv_nsec - m.tv_nsec);
  return static_cast<std::int64_t>(wall.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(wall.tv_usec) * 1000 - offset;
}

// Gives the wall-clock time ns from now, the form the main loop's time_new takes. Microseconds
// carry into seconds: 900,000 plus 250 ms is 1,150,000, so one second is added and 150,000 stay.
// ns must not be negative, or tv_usec could be too.
timeval WallIn(std::int64_t ns) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const std::int64_t usec = static_cast<std::int64_t>(tv.tv_usec) + ns / 1000;
  tv.tv_sec += static_cast<time_t>(usec / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(usec % 1'000'000);
  return tv;
}

// Holds the loop's lock for a scope, which keeps callbacks from running meanwhile. Callbacks must
// not use it: they already run under the lock, and the library forbids taking it from the loop's
// own thread.
class Lock {
 public:
  explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Lock() { pa_threaded_mainloop_unlock(loop_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

PulseOutput::PulseOutput(const Options& options) : options_(options) {
  loop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(loop_, "sound-server");
}

// Blocks until the first connection is settled or wait_ns has passed, and gives null unless the
// context is ready and the format known by then. The stream itself may still be opening, so Play
// can return false for a moment after this succeeds.
std::unique_ptr<PulseOutput> PulseOutput::Open(const Options& options, std::int64_t wait_ns) {
  std::unique_ptr<PulseOutput> out(new PulseOutput(options));
  if (!out->loop_ || pa_threaded_mainloop_start(out->loop_) < 0) return nullptr;
  // Declared after out, so on a failed return the lock is released before out is destroyed. The
  // destructor stops the loop, and that must not happen with the lock held.
  Lock lock(out->loop_);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(out->loop_);
  // A click reaches the server through this thread: on a busy machine it must not wait.
  pa_mainloop_api_once(api, [](pa_mainloop_api*, void*) { winapi::RaiseThreadPriority(); }, nullptr);
  // Lives on this stack frame, and the timer holds a pointer to it, so the timer has to be freed
  // before the function returns.
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  } deadline{out->loop_};
  auto pass = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* d) {
    static_cast<Deadline*>(d)->passed = true;
    pa_threaded_mainloop_signal(static_cast<Deadline*>(d)->loop, 0);
  };
  const timeval due = WallIn(wait_ns);
  pa_time_event* timer = api->time_new(api, &due, pass, &deadline);
  out->Connect();
  // Every callback that settles the first connection signals the loop.
  while (!out->answered_ && !deadline.passed) pa_threaded_mainloop_wait(out->loop_);
  api->time_free(timer);
  // Being answered is not enough: a refused connection also ends the wait, and the deadline can
  // pass between a ready context and the report that gives the format.
  const bool up = out->context_ && pa_context_get_state(out->context_) == PA_CONTEXT_READY && out->format_known_;
  if (!up) {
    out->DropStream();
    out->DropContext();
    if (out->retry_timer_) api->time_free(out->retry_timer_);
    out->retry_timer_ = nullptr;
    return nullptr;
  }
  return out;
}

PulseOutput::~PulseOutput() {
  if (!loop_) return;
  {
    Lock lock(loop_);
    DropStream();
    DropContext();
    if (retry_timer_) pa_threaded_mainloop_get_api(loop_)->time_free(retry_timer_);
    retry_timer_ = nullptr;
  }
  // Outside the lock, because stopping waits for the loop's thread to end, and that thread needs
  // the lock to get there.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

// Starts one attempt; the outcome arrives in OnContextState. Expects context_ to be null, as it is
// in a new object and after DropContext. A failure on the spot counts as an answer too, so that
// Open stops waiting, and arms the retry.
void PulseOutput::Connect() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Taktora");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "taktora");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Taktora", props);
  pa_proplist_free(props);
  if (!context_) {
    answered_ = true;
    return RetryLater();
  }
  pa_context_set_state_callback(context_, &PulseOutput::OnContextState, this);
  // A null name lets the library choose its default server.
  const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
  if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    answered_ = true;
    RetryLater();
  }
}

void PulseOutput::DropContext() {
  if (!context_) return;
  // The timer was made through this context, so it goes first.
  if (timing_timer_) pa_threaded_mainloop_get_api(loop_)->time_free(timing_timer_);
  timing_timer_ = nullptr;
  // Disconnecting changes the state to terminated. With the callback still set, OnContextState
  // would take that for a lost server and arm a retry.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseOutput::RetryLater() {
  // Dropping the context from inside its own callback is not allowed; the timer does it.
  if (retry_timer_) return;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  const timeval due = WallIn(options_.retry_ns);
  retry_timer_ = api->time_new(api, &due, &PulseOutput::OnRetryDue, this);
}

// Frees its own timer and clears the field first, so that a failure further down can arm a new
// one. If the context is still ready only the stream was lost and only that is rebuilt; otherwise
// the connection starts over.
void PulseOutput::OnRetryDue(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  api->time_free(e);
  out->retry_timer_ = nullptr;
  const bool context_up = out->context_ && pa_context_get_state(out->context_) == PA_CONTEXT_READY;
  out->DropStream();
  if (context_up) {
    out->CreateStream();
  } else {
    out->DropContext();
    out->Connect();
  }
}

void PulseOutput::OnContextState(pa_context* c, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      ++out->status_.connects;
      // A reconnect keeps the format found the first time, so callers see one format throughout.
      if (out->format_known_) {
        out->answered_ = true;
        out->CreateStream();
      } else {
        pa_operation* o = pa_context_get_server_info(c, &PulseOutput::OnServerInfo, out);
        // This gives up only our reference; the request goes on and its callback still comes.
        if (o) pa_operation_unref(o);
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      out->answered_ = true;
      out->ready_ = false;
      out->RetryLater();
      break;
    default:
      break;
  }
  pa_threaded_mainloop_signal(out->loop_, 0);
}

// The stream runs at the default sink's rate, so the server need not resample it: the server's
// own default rate is often another.
void PulseOutput::OnServerInfo(pa_context* c, const pa_server_info* info, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (info && info->server_name) out->status_.server = info->server_name;
  out->server_rate_ = info ? static_cast<int>(info->sample_spec.rate) : 0;
  // A rate set in the options makes the sink query needless. Without one, and without a sink to
  // ask, the server's rate is used, or 0, which SetFormat replaces.
  if (out->options_.rate <= 0 && info && info->default_sink_name) {
    if (pa_operation* o = pa_context_get_sink_info_by_name(c, info->default_sink_name, &PulseOutput::OnSinkInfo, out)) {
      pa_operation_unref(o);
      return;
    }
  }
  out->SetFormat(out->options_.rate > 0 ? out->options_.rate : out->server_rate_);
}

// The library calls this with the sink's data and then once more with eol set and no data. The
// first usable rate wins and the later call finds the format known; if no rate came, eol falls
// back to the server's.
void PulseOutput::OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (out->format_known_) return;
  if (info && info->sample_spec.rate > 0) return out->SetFormat(static_cast<int>(info->sample_spec.rate));
  if (eol) out->SetFormat(out->server_rate_);
}

void PulseOutput::SetFormat(int rate) {
  if (rate <= 0) rate = 48000;
  // An unknown rate has become 48000 by now; a known one is held to the range, so 384000 gives
  // 192000.
  format_ = {std::clamp(rate, 8000, 192000), std::clamp(options_.channels, 1, 8)};
  format_known_ = true;
  answered_ = true;
  CreateStream();
  pa_threaded_mainloop_signal(loop_, 0);
}

// Does nothing without a context or when a stream exists, so it can be called from several places
// without opening a second one.
void PulseOutput::CreateStream() {
  if (!context_ || stream_) return;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<std::uint32_t>(format_.rate);
  spec.channels = static_cast<std::uint8_t>(format_.channels);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  stream_ = pa_stream_new_with_proplist(context_, "Metronome", &spec, nullptr, props);
  pa_proplist_free(props);
  if (!stream_) return RetryLater();
  pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
  pa_stream_set_underflow_callback(stream_, &PulseOutput::OnUnderflow, this);
  pa_stream_set_moved_callback(stream_, &PulseOutput::OnMoved, this);
  pa_stream_set_suspended_callback(stream_, &PulseOutput::OnMoved, this);

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // The sink is asked to hold tlength - 2 * minreq ahead of playback (PulseAudio's rule, which
  // pipewire-pulse also takes for the stream's share of the graph period).
  const std::size_t frame_bytes = pa_frame_size(&spec);
  // In frames, with 64-bit arithmetic because rate times nanoseconds overflows 32 bits. At 48000
  // Hz and 50 ms the queue is 2400 frames. With sink_frames 480, minreq is (2400 - 480) / 2 = 960
  // frames, and 2400 - 2 * 960 leaves the 480 wanted. Capping sink at half the queue keeps minreq
  // at about a quarter of it or more.
  const auto queue = static_cast<std::uint32_t>(static_cast<std::int64_t>(format_.rate) * options_.queue_ns / 1'000'000'000);
  const std::uint32_t sink = std::min(options_.sink_frames, queue / 2);
  attr.tlength = static_cast<std::uint32_t>(queue * frame_bytes);
  attr.minreq = static_cast<std::uint32_t>((queue - sink) / 2 * frame_bytes);
  // No prebuffering: a queue that runs dry plays silence and goes on in step, rather than
  // pausing and playing everything after it late.
  attr.prebuf = 0;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // A null device means the default sink. No automatic timing updates are asked for, since
  // OnTimingDue requests them itself.
  if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
    DropStream();
    RetryLater();
  }
}

// Takes down the stream with its pending timing request and its Scheduler. Callbacks are cleared
// before disconnecting, so that the deliberate end does not reach OnStreamState and arm a retry.
// The counters in status_ and the log survive.
void PulseOutput::DropStream() {
  ready_ = false;
  if (timing_op_) {
    pa_operation_cancel(timing_op_);
    pa_operation_unref(timing_op_);
    timing_op_ = nullptr;
  }
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  core_.reset();
}

void PulseOutput::OnStreamState(pa_stream* s, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY: {
      ++out->status_.streams;
      Scheduler::Options o;
      o.format = out->format_;
      o.latency_ns = out->options_.latency_ns;
      // The count was raised just above, so the first stream gives 1 > 1, false, and each later
      // one true.
      o.replaces = out->status_.streams > 1;
      out->core_ = std::make_unique<Scheduler>(o, &out->log_);
      out->ready_ = true;
      out->settling_since_ = winapi::CounterNow();
      out->ScheduleTiming(0);
      break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // The sink went and nothing took the stream over, or the server dropped it: a new one
      // goes to whatever is the default now. A dead context brings its own retry.
      out->ready_ = false;
      out->RetryLater();
      break;
    default:
      break;
  }
}

void PulseOutput::OnWrite(pa_stream* s, std::size_t bytes, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(out->format_.channels);
  while (bytes >= frame_bytes) {
    void* data = nullptr;
    std::size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
    // The library may lend more or less than asked. The block is cut to the request and to whole
    // frames: 1003 bytes of stereo become 1000, or 125 frames, and the 3 left over end the loop.
    n = std::min(n, bytes) / frame_bytes * frame_bytes;
    if (n == 0) {
      // A borrowed block must be written or handed back.
      pa_stream_cancel_write(s);
      return;
    }
    if (out->core_) {
      out->core_->Next(n / frame_bytes, static_cast<float*>(data));
    } else {
      std::fill_n(static_cast<float*>(data), n / sizeof(float), 0.0f);
    }
    // Appends at the write index. This agrees with the Scheduler's count because Send leaves that
    // index where it found it.
    if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= n;
  }
}

void PulseOutput::OnUnderflow(pa_stream*, void* self) { ++static_cast<PulseOutput*>(self)->status_.underflows; }

// Serves both the moved and the suspended callback, so it also runs when a sink is suspended or
// resumes.
void PulseOutput::OnMoved(pa_stream*, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (!out->core_) return;
  out->core_->TimingChanged();
  // Corked, it waits for the next click, which asks for reports again.
  if (out->core_->Paused()) return;
  // Reports come often again while the new sink settles.
  out->settling_since_ = winapi::CounterNow();
  out->ScheduleTiming(0);
}

// Keeps a single timer per context, made on first use and re-armed afterwards, even after it has
// fired. It counts on the library's monotonic clock, not the wall clock that WallIn uses.
void PulseOutput::ScheduleTiming(std::int64_t after_ns) {
  if (!context_) return;
  const pa_usec_t due = pa_rtclock_now() + static_cast<pa_usec_t>(after_ns / 1000);
  if (timing_timer_) {
    pa_context_rttime_restart(context_, timing_timer_, due);
  } else {
    timing_timer_ = pa_context_rttime_new(context_, due, &PulseOutput::OnTimingDue, this);
  }
}

void PulseOutput::OnTimingDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  // Returning without re-arming ends the chain of reports; the next stream to become ready starts
  // it again.
  if (!out->ready_ || !out->stream_) return;
  if (out->core_ && out->core_->IdleAt(winapi::CounterNow())) return out->GoIdle(winapi::CounterNow());
  // One request at a time, so a slow server does not collect a backlog of them.
  if (!out->timing_op_) out->timing_op_ = pa_stream_update_timing_info(out->stream_, &PulseOutput::OnTiming, out);
  // Reports come often while the stream settles, and where they scatter over the server's
  // period; where they lie on a line, fewer keep it. The gaps vary, so that they never fall in
  // step with the server's own period.
  std::int64_t period = 12'000'000;
  if (winapi::CounterNow() - out->settling_since_ < 300'000'000) {
    period = 4'000'000;
  } else if (out->core_ && out->core_->Tight()) {
    period = 20'000'000;
  }
  // The low bits of such a generator repeat quickly, so 16 bits are taken from bit 8 up. They
  // scale the gap by 0.75 to just under 1.25: 12 ms becomes 9 to 15 ms.
  out->random_ = out->random_ * 1103515245u + 12345u;
  const double jitter = 0.75 + 0.5 * static_cast<double>((out->random_ >> 8) & 0xFFFF) / 65536.0;
  out->ScheduleTiming(static_cast<std::int64_t>(static_cast<double>(period) * jitter));
}

void PulseOutput::OnTiming(pa_stream* s, int success, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  // Cleared even when the request failed, or OnTimingDue would never send another.
  if (out->timing_op_) {
    pa_operation_unref(out->timing_op_);
    out->timing_op_ = nullptr;
  }
  if (!success || s != out->stream_ || !out->core_) return;
  const pa_timing_info* info = pa_stream_get_timing_info(s);
  if (!info || info->read_index_corrupt) return;
  // The Scheduler counts in frames, while the server reports bytes and microseconds. For stereo at
  // 48000 Hz, a read index of 384,000 bytes is frame 48,000, and 10,000 microseconds in the sink
  // are 480 frames.
  const double frame_bytes = sizeof(float) * out->format_.channels;
  const double per_usec = out->format_.rate * 1e-6;
  out->core_->Report(WallToMonotonic(info->timestamp), static_cast<double>(info->read_index) / frame_bytes,
                     static_cast<double>(info->sink_usec) * per_usec,
                     static_cast<double>(info->configured_sink_usec) * per_usec);
}

// The timer is not armed again: a time event that has fired stays off until restarted.
void PulseOutput::GoIdle(std::int64_t now) {
  // Paused before the cork is requested, since the cork's callbacks act only while the Scheduler
  // is paused.
  core_->Pause(now);
  ++status_.corks;
  if (pa_operation* o = pa_stream_cork(stream_, 1, &PulseOutput::OnCorked, this)) pa_operation_unref(o);
}

void PulseOutput::OnCorked(pa_stream* s, int success, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  // Play may have woken the stream before this answer came; the position is then no longer one of
  // rest and is ignored. OnCorkedTiming checks again for the same reason.
  if (!success || s != out->stream_ || !out->core_ || !out->core_->Paused()) return;
  // Where the server stopped reading: the next click goes a safe distance after it.
  if (pa_operation* o = pa_stream_update_timing_info(s, &PulseOutput::OnCorkedTiming, out)) pa_operation_unref(o);
}

void PulseOutput::OnCorkedTiming(pa_stream* s, int success, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (!success || s != out->stream_ || !out->core_ || !out->core_->Paused()) return;
  const pa_timing_info* info = pa_stream_get_timing_info(s);
  if (!info || info->read_index_corrupt) return;
  out->core_->PausedAt(static_cast<double>(info->read_index) / (sizeof(float) * out->format_.channels));
}

// Renders again the queued part from change.from on and writes it over the old samples. With from
// 1000 and 3400 frames already sent, 2400 stereo frames go to byte offset 8000.
void PulseOutput::Send(const Scheduler::Change& change) {
  // Always up to what was sent before: the server's write index ends where the write does.
  const std::int64_t to = core_->Rendered();
  // Nothing from that point on has been sent yet, so OnWrite will fetch it in its turn.
  if (change.from >= to) return;
  const std::size_t frames = static_cast<std::size_t>(to - change.from);
  const std::size_t ch = static_cast<std::size_t>(format_.channels);
  buffer_.resize(frames * ch);
  core_->Render({change.from, to}, buffer_.data());
  const auto frame_bytes = static_cast<std::int64_t>(sizeof(float) * ch);
  // With no free callback the library copies the data, so buffer_ can be reused at once.
  pa_stream_write(stream_, buffer_.data(), frames * ch * sizeof(float), nullptr, change.from * frame_bytes,
                  PA_SEEK_ABSOLUTE);
}

// False means the click will not sound: there was no clip, no running stream, or the Scheduler
// dropped it. A late click is counted but still returns true.
bool PulseOutput::Play(std::span<const std::byte>, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  if (!clip) return false;
  // Declared and reserved before the lock, so the allocation happens outside it and whatever the
  // Scheduler hands back is destroyed after it is released.
  Scheduler::Released released;
  released.reserve(4);
  Lock lock(loop_);
  if (!ready_ || !core_ || !stream_) return false;
  Placement p;
  // Read before core_->Play, which may end the pause.
  const bool waking = core_->Paused();
  const std::int64_t now = winapi::CounterNow();
  const Scheduler::Change change = core_->Play(std::move(clip), call_time, now, &released, &p);
  // The click is in the queue before the server reads on.
  if (!change.Empty()) Send(change);
  if (waking) {
    // Uncorked only after Send, so playback resumes with the click in place. GoIdle left the timer
    // unarmed, so the reports have to be started again too.
    if (pa_operation* o = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(o);
    settling_since_ = now;
    ScheduleTiming(0);
  }
  if (p.late) ++status_.late;
  return !p.dropped;
}

// Rewrites the queue but does not cork; OnTimingDue does that once the Scheduler is idle.
void PulseOutput::Stop() {
  Scheduler::Released released;
  released.reserve(4);
  Lock lock(loop_);
  if (!ready_ || !core_ || !stream_) return;
  const Scheduler::Change change = core_->Stop(winapi::CounterNow(), &released);
  if (!change.Empty()) Send(change);
}

PulseOutput::Status PulseOutput::GetStatus() const {
  Lock lock(loop_);
  Status s = status_;
  s.streaming = ready_;
  // Between streams there is no Scheduler, and these fields keep their defaults.
  if (core_) {
    s.idle = core_->Paused();
    s.latency_ns = core_->LatencyNs();
    s.fit = core_->Fit();
    s.lead_frames = core_->Lead();
    s.scatter_frames = core_->Scatter();
  }
  return s;
}

std::vector<Placement> PulseOutput::TakePlacements() {
  std::vector<Placement> taken;
  // Reserved before locking, so the allocation does not hold up the loop's thread; TakeReports
  // does the same with room.
  taken.reserve(ScheduleLog::kMaxPlacements);
  Lock lock(loop_);
  log_.SwapPlacements(taken);
  return taken;
}

std::vector<TimingRecord> PulseOutput::TakeReports(std::size_t room) {
  std::vector<TimingRecord> fresh;
  fresh.reserve(room);
  Lock lock(loop_);
  log_.SwapReports(fresh);
  return fresh;
}

OutputTiming PulseOutput::Timing() const {
  // GetStatus locks and returns a copy, so the rest needs no lock.
  const Status s = GetStatus();
  OutputTiming t;
  t.name = s.server + " through the PulseAudio protocol";
  t.sounds = true;
  t.latency_ns = s.latency_ns;
  t.fit = s.fit;
  t.lead_frames = s.lead_frames;
  t.scatter_frames = s.scatter_frames;
  return t;
}

}  // namespace audio
