#include "winapi/sound/sdl/SdlOutput.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "winapi/Kernel.h"
#include "winapi/Priority.h"

namespace winapi {

namespace {
// How long the clock fitted to a reopened device's callbacks runs before it is trusted over the
// first click's anchor: past its warm-up and a second of line.
constexpr std::int64_t kAnchorNs = 2'000'000'000;
}  // namespace

SdlOutput::SdlOutput() : SdlOutput(Options{}) {}

SdlOutput::SdlOutput(const Options& options) : place_by_time_(options.place_by_time) {
  idle_ns_ = options.idle_ns;
  options_ = options;
  QueryPerformanceCounter(&last_play_);  // idle counts from the start
  // The program has its own quit path; SDL must not take SIGINT and SIGTERM from it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystem_ = true;
  std::lock_guard lock(device_mutex_);
  if (!OpenDevice()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    return;
  }
  closer_ = std::thread([this] { CloseWhenIdle(); });
}

bool SdlOutput::OpenDevice() {
  SDL_AudioSpec want{};
  // Once open, the stream keeps its format: clips were converted to it, and SDL converts for a
  // device that now likes another.
  want.freq = opened_ ? format_.rate : options_.rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(opened_ ? format_.channels : options_.channels);
  want.samples = static_cast<Uint16>(opened_ ? buffer_frames_ : options_.buffer_frames);
  want.callback = &SdlOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID dev = 0;
  if (opened_) {
    dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  } else {
    // Whatever rate and channel count the device likes: clips are converted to it once, which
    // is better than SDL resampling the whole stream behind our frame count.
    dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                              SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev != 0 && (have.channels < 1 || have.channels > 8 || have.freq <= 0 || have.freq > kMaxSourceRate)) {
      SDL_CloseAudioDevice(dev);
      dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
  }
  if (dev == 0) return false;
  ++opens_;
  if (!opened_) {
    if (const char* name = SDL_GetCurrentAudioDriver()) driver_ = name;
    format_ = {have.freq, have.channels};
    buffer_frames_ = have.samples;
    latency_ns_ = options_.latency_ns > 0
                      ? options_.latency_ns
                      : static_cast<std::int64_t>(have.samples) * 1'000'000'000 / have.freq + kSafetyMarginNs;
    CallbackClock::Options clock;
    clock.nominal_rate = have.freq;
    clock_ = std::make_unique<CallbackClock>(clock);
    stream_ = std::make_unique<ClickStream>(format_);
    placements_.reserve(kMaxPlacements);
    opened_ = true;
  } else {
    // The clock starts over with the device's first callbacks; until then and for a while after,
    // the first click anchors the rest.
    const ClockFit& fit = clock_->Fit();
    anchor_rate_ = fit.ready ? fit.frames_per_second : format_.rate;
    clock_->Reset();
    fresh_ = true;
    anchored_ = false;
    extra_ns_ = 0;
    QueryPerformanceCounter(&opened_at_);
  }
  device_ = dev;
  // Devices open paused; from here the callback runs, silent until the first Play.
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

SdlOutput::~SdlOutput() {
  if (closer_.joinable()) {
    {
      std::lock_guard lock(closer_mutex_);
      quit_ = true;
    }
    closer_wake_.notify_one();
    closer_.join();
  }
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // joins the audio thread
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlOutput::CloseWhenIdle() {
  for (;;) {
    {
      std::unique_lock lock(closer_mutex_);
      closer_wake_.wait(lock, [&] { return quit_ || idle_due_.load(); });
      if (quit_) return;
    }
    std::lock_guard lock(device_mutex_);
    idle_due_ = false;
    if (device_ == 0) continue;
    // A click may have come since the callback looked.
    std::int64_t now = 0;
    QueryPerformanceCounter(&now);
    SDL_LockAudioDevice(device_);
    const bool idle = now - last_play_ >= idle_ns_ && !stream_->SoundsFrom(stream_->Rendered());
    SDL_UnlockAudioDevice(device_);
    if (!idle) continue;
    SDL_CloseAudioDevice(device_);  // joins the audio thread
    device_ = 0;
  }
}

bool SdlOutput::Idle() const {
  std::lock_guard lock(device_mutex_);
  return opened_ && device_ == 0;
}

void SdlOutput::Callback(void* self, unsigned char* stream, int len) {
  // The callbacks' times place every click. SDL's own raise of this thread needs setpriority or
  // its D-Bus, which audio alone never starts: as a user it stays at nice 0 without this.
  static thread_local const bool raised = (RaiseThreadPriority(), true);
  (void)raised;
  std::int64_t now = 0;
  QueryPerformanceCounter(&now);
  auto* out = static_cast<SdlOutput*>(self);
  const std::int64_t frame = out->stream_->Rendered();
  out->clock_->AddCallback(now, frame);
  if (out->callbacks_.size() < out->callbacks_.capacity())
    out->callbacks_.push_back({now, frame, out->clock_->Fit().jumps});
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(out->format_.channels);
  out->stream_->Next(static_cast<std::size_t>(len) / frame_bytes, reinterpret_cast<float*>(stream));
  // The closer may not close the device from here, where its thread would join itself.
  if (!out->idle_due_.load(std::memory_order_relaxed) && now - out->last_play_ >= out->idle_ns_ &&
      !out->stream_->SoundsFrom(out->stream_->Rendered())) {
    out->idle_due_ = true;
    out->closer_wake_.notify_one();
  }
}

bool SdlOutput::Play(std::span<const std::byte>, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  if (!opened_ || !clip) return false;
  std::vector<std::shared_ptr<const Clip>> released;
  released.reserve(4);
  std::lock_guard device(device_mutex_);
  if (device_ == 0 && !OpenDevice()) return false;
  std::int64_t now = 0;
  QueryPerformanceCounter(&now);
  SDL_LockAudioDevice(device_);
  last_play_ = now;
  // SDL has taken every frame rendered so far: the earliest one left to place is the next.
  const std::int64_t next = stream_->Rendered();
  ClockFit line = clock_->Fit();
  std::int64_t latency = latency_ns_ + extra_ns_;
  if (anchored_ && line.ready && now - opened_at_ >= kAnchorNs) {
    // The new device's clock has run a while: from here on it places the clicks, with the delay
    // the anchor gave them.
    anchored_ = false;
    extra_ns_ = static_cast<std::int64_t>(std::llround(line.TimeOf(anchor_frame_))) - anchor_call_ - latency_ns_;
    latency = latency_ns_ + extra_ns_;
  }
  if (fresh_) {
    // A latency after the first frame the device renders, as if it started now.
    line = {true, anchor_rate_, now + latency_ns_, static_cast<double>(next) + (latency_ns_ * 1e-9) * anchor_rate_,
            line.jumps};
    latency = latency_ns_;
  } else if (anchored_) {
    const double rate = line.ready ? line.frames_per_second : anchor_rate_;
    line = {true, rate, anchor_call_ + latency_ns_, anchor_frame_, line.jumps};
    latency = latency_ns_;
  }
  // Each click counts from the one before: the callbacks' line moves from one callback to the next.
  Placement p = PlaceAfter(before_, line, call_time, latency, next, next + format_.rate, &before_);
  if (!place_by_time_) p.frame = next;
  if (fresh_) {
    fresh_ = false;
    anchored_ = true;
    anchor_frame_ = static_cast<double>(p.frame);
    anchor_call_ = call_time;
  }
  stream_->Start(std::move(clip), p.frame, next, &released);
  if (placements_.size() < placements_.capacity()) placements_.push_back(p);
  SDL_UnlockAudioDevice(device_);
  return true;  // `released` goes here, outside the lock
}

void SdlOutput::Stop() {
  std::vector<std::shared_ptr<const Clip>> released;
  released.reserve(4);
  std::lock_guard device(device_mutex_);
  if (device_ == 0) return;  // closed: nothing sounds
  SDL_LockAudioDevice(device_);
  const std::int64_t next = stream_->Rendered();
  stream_->Silence(next, next, &released);
  SDL_UnlockAudioDevice(device_);
}

template <typename T>
std::vector<T> SdlOutput::Take(std::vector<T>& kept, std::size_t capacity) {
  std::vector<T> taken;
  if (!opened_) return taken;
  taken.reserve(capacity);
  std::lock_guard device(device_mutex_);
  if (device_ != 0) SDL_LockAudioDevice(device_);
  kept.swap(taken);
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  return taken;
}

std::vector<Placement> SdlOutput::TakePlacements() { return Take(placements_, kMaxPlacements); }

std::vector<CallbackRecord> SdlOutput::TakeCallbacks(std::size_t capacity) { return Take(callbacks_, capacity); }

ClockFit SdlOutput::Fit() const {
  if (!opened_) return {};
  std::lock_guard device(device_mutex_);
  if (device_ != 0) SDL_LockAudioDevice(device_);
  ClockFit fit = clock_->Fit();
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  return fit;
}

std::int64_t SdlOutput::FramesRendered() const {
  if (!opened_) return 0;
  std::lock_guard device(device_mutex_);
  if (device_ != 0) SDL_LockAudioDevice(device_);
  const std::int64_t n = stream_->Rendered();
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  return n;
}

}  // namespace winapi
