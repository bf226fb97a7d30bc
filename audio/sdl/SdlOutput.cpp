#include "audio/sdl/SdlOutput.h"

#include <SDL2/SDL.h>

#include <cmath>

#include "winapi/Kernel.h"
#include "winapi/Priority.h"

namespace audio {

SdlOutput::SdlOutput() : SdlOutput(Options{}) {}

SdlOutput::SdlOutput(const Options& options) : options_(options) {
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
    Scheduler::Options o;
    o.format = format_;
    o.model = Scheduler::Model::kPull;
    o.latency_ns = latency_ns_;
    o.idle_ns = options_.idle_ns;
    scheduler_ = std::make_unique<Scheduler>(o, &log_);
    opened_ = true;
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
    const std::int64_t now = winapi::CounterNow();
    SDL_LockAudioDevice(device_);
    const bool idle = scheduler_->IdleAt(now);
    SDL_UnlockAudioDevice(device_);
    if (!idle) continue;
    SDL_CloseAudioDevice(device_);  // joins the audio thread
    device_ = 0;
    scheduler_->Pause(now);
  }
}

bool SdlOutput::Idle() const {
  std::lock_guard lock(device_mutex_);
  return opened_ && device_ == 0;
}

void SdlOutput::Callback(void* self, unsigned char* stream, int len) {
  // The callbacks' times place every click. SDL's own raise of this thread needs setpriority or
  // its D-Bus, which audio alone never starts: as a user it stays at nice 0 without this.
  static thread_local const bool raised = (winapi::RaiseThreadPriority(), true);
  (void)raised;
  const std::int64_t now = winapi::CounterNow();
  auto* out = static_cast<SdlOutput*>(self);
  Scheduler& scheduler = *out->scheduler_;
  scheduler.Pulled(now);
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(out->format_.channels);
  scheduler.Next(static_cast<std::size_t>(len) / frame_bytes, reinterpret_cast<float*>(stream));
  // The closer may not close the device from here, where its thread would join itself.
  if (!out->idle_due_.load(std::memory_order_relaxed) && scheduler.IdleAt(now)) {
    out->idle_due_ = true;
    out->closer_wake_.notify_one();
  }
}

bool SdlOutput::Play(std::span<const std::byte>, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  if (!opened_ || !clip) return false;
  Scheduler::Released released;
  released.reserve(4);
  std::lock_guard device(device_mutex_);
  if (device_ == 0 && !OpenDevice()) return false;
  const std::int64_t now = winapi::CounterNow();
  SDL_LockAudioDevice(device_);
  Placement p;
  scheduler_->Play(std::move(clip), call_time, now, &released, &p);
  SDL_UnlockAudioDevice(device_);
  return !p.dropped;  // `released` goes here, outside the lock
}

void SdlOutput::Stop() {
  Scheduler::Released released;
  released.reserve(4);
  std::lock_guard device(device_mutex_);
  if (device_ == 0) return;  // closed: nothing sounds
  const std::int64_t now = winapi::CounterNow();
  SDL_LockAudioDevice(device_);
  scheduler_->Stop(now, &released);
  SDL_UnlockAudioDevice(device_);
}

template <typename F>
auto SdlOutput::Locked(F f) const {
  std::lock_guard device(device_mutex_);
  if (device_ != 0) SDL_LockAudioDevice(device_);
  auto result = f(*scheduler_);
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  return result;
}

std::vector<Placement> SdlOutput::TakePlacements() {
  std::vector<Placement> taken;
  if (!opened_) return taken;
  taken.reserve(ScheduleLog::kMaxPlacements);
  Locked([&](Scheduler&) {
    log_.SwapPlacements(taken);
    return 0;
  });
  return taken;
}

std::vector<TimingRecord> SdlOutput::TakeReports(std::size_t room) {
  std::vector<TimingRecord> taken;
  if (!opened_) return taken;
  std::vector<TimingRecord> fresh;
  fresh.reserve(room);
  Locked([&](Scheduler&) {
    log_.SwapReports(fresh);
    return 0;
  });
  return fresh;  // what was kept, swapped out
}

ClockFit SdlOutput::Fit() const {
  if (!opened_) return {};
  return Locked([](const Scheduler& s) { return s.Fit(); });
}

std::int64_t SdlOutput::FramesRendered() const {
  if (!opened_) return 0;
  return Locked([](const Scheduler& s) { return s.Rendered(); });
}

OutputTiming SdlOutput::Timing() const {
  OutputTiming t;
  t.name = "SDL " + (opened_ ? driver_ : std::string("without a device (calls only)"));
  t.sounds = opened_;
  t.latency_ns = latency_ns_;
  t.buffer_frames = buffer_frames_;
  t.fit = Fit();
  return t;
}

}  // namespace audio
