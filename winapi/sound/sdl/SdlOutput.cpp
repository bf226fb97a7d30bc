#include "winapi/sound/sdl/SdlOutput.h"

#include <SDL2/SDL.h>

#include "winapi/Kernel.h"

namespace winapi {

SdlOutput::SdlOutput() : SdlOutput(Options{}) {}

SdlOutput::SdlOutput(const Options& options) : place_by_time_(options.place_by_time) {
  // The program has its own quit path; SDL must not take SIGINT and SIGTERM from it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystem_ = true;

  SDL_AudioSpec want{};
  want.freq = options.rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(options.channels);
  want.samples = static_cast<Uint16>(options.buffer_frames);
  want.callback = &SdlOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // Whatever rate and channel count the device likes: clips are converted to it once, which is
  // better than SDL resampling the whole stream behind our frame count.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (dev != 0 && (have.channels < 1 || have.channels > 8 || have.freq <= 0 || have.freq > kMaxSourceRate)) {
    SDL_CloseAudioDevice(dev);
    dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (dev == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    return;
  }
  if (const char* name = SDL_GetCurrentAudioDriver()) driver_ = name;
  format_ = {have.freq, have.channels};
  buffer_frames_ = have.samples;
  latency_ns_ = options.latency_ns > 0
                    ? options.latency_ns
                    : static_cast<std::int64_t>(have.samples) * 1'000'000'000 / have.freq + kSafetyMarginNs;
  CallbackClock::Options clock;
  clock.nominal_rate = have.freq;
  clock_ = std::make_unique<CallbackClock>(clock);
  stream_ = std::make_unique<ClickStream>(format_);
  placements_.reserve(kMaxPlacements);
  device_ = dev;
  // Devices open paused; from here the callback runs, silent until the first Play.
  SDL_PauseAudioDevice(dev, 0);
}

SdlOutput::~SdlOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // joins the audio thread
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
}

bool SdlOutput::Play(std::span<const std::byte>, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  if (device_ == 0 || !clip) return false;
  std::vector<std::shared_ptr<const Clip>> released;
  released.reserve(4);
  SDL_LockAudioDevice(device_);
  // SDL has taken every frame rendered so far: the earliest one left to place is the next.
  const std::int64_t next = stream_->Rendered();
  Placement p = Place(clock_->Fit(), call_time, latency_ns_, next, next + format_.rate);
  if (!place_by_time_) p.frame = next;
  stream_->Start(std::move(clip), p.frame, next, &released);
  if (placements_.size() < placements_.capacity()) placements_.push_back(p);
  SDL_UnlockAudioDevice(device_);
  return true;  // `released` goes here, outside the lock
}

void SdlOutput::Stop() {
  if (device_ == 0) return;
  std::vector<std::shared_ptr<const Clip>> released;
  released.reserve(4);
  SDL_LockAudioDevice(device_);
  const std::int64_t next = stream_->Rendered();
  stream_->Silence(next, next, &released);
  SDL_UnlockAudioDevice(device_);
}

template <typename T>
std::vector<T> SdlOutput::Take(std::vector<T>& kept, std::size_t capacity) {
  std::vector<T> taken;
  if (device_ == 0) return taken;
  taken.reserve(capacity);
  SDL_LockAudioDevice(device_);
  kept.swap(taken);
  SDL_UnlockAudioDevice(device_);
  return taken;
}

std::vector<Placement> SdlOutput::TakePlacements() { return Take(placements_, kMaxPlacements); }

std::vector<CallbackRecord> SdlOutput::TakeCallbacks(std::size_t capacity) { return Take(callbacks_, capacity); }

ClockFit SdlOutput::Fit() const {
  if (device_ == 0) return {};
  SDL_LockAudioDevice(device_);
  ClockFit fit = clock_->Fit();
  SDL_UnlockAudioDevice(device_);
  return fit;
}

std::int64_t SdlOutput::FramesRendered() const {
  if (device_ == 0) return 0;
  SDL_LockAudioDevice(device_);
  const std::int64_t n = stream_->Rendered();
  SDL_UnlockAudioDevice(device_);
  return n;
}

}  // namespace winapi
