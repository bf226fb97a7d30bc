#include "winapi/SdlSound.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include "winapi/Kernel.h"

namespace winapi {
namespace {

// libpulse sizes a stream's queue from this variable when the stream connects. A value the user
// set is theirs; one set here follows the latest output's options. setenv is unsafe beside other
// threads reading the environment: make the first output before the program starts any.
void AskServerQueue(int ms) {
  static constexpr char kVar[] = "PULSE_LATENCY_MSEC";
  static std::string ours;
  if (ms <= 0) return;
  const char* now = std::getenv(kVar);
  if (now != nullptr && (ours.empty() || now != ours)) return;
  ours = std::to_string(ms);
  setenv(kVar, ours.c_str(), 1);
}

}  // namespace

SdlSoundOutput::SdlSoundOutput() : SdlSoundOutput(Options{}) {}

SdlSoundOutput::SdlSoundOutput(const Options& options) {
  // The program has its own quit path; SDL must not take SIGINT and SIGTERM from it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  AskServerQueue(options.server_queue_ms);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystem_ = true;

  SDL_AudioSpec want{};
  want.freq = options.rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(options.channels);
  want.samples = static_cast<Uint16>(options.buffer_frames);
  want.callback = &SdlSoundOutput::Callback;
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

  ClickMixer::Options mix;
  mix.format = format_;
  mix.latency_ns = latency_ns_;
  mix.place_by_time = options.place_by_time;
  mix.clock.nominal_rate = have.freq;
  mixer_ = std::make_unique<ClickMixer>(mix);
  std::vector<Placement> room;
  room.reserve(kMaxPlacements);
  mixer_->SwapPlacements(room);
  cache_ = std::make_unique<ClipCache>(format_);
  device_ = dev;
  // Devices open paused; from here the callback runs, silent until the first Play.
  SDL_PauseAudioDevice(dev, 0);
}

SdlSoundOutput::~SdlSoundOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // joins the audio thread
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSoundOutput::Callback(void* self, unsigned char* stream, int len) {
  std::int64_t now = 0;
  QueryPerformanceCounter(&now);
  auto* out = static_cast<SdlSoundOutput*>(self);
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(out->format_.channels);
  out->mixer_->Render(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / frame_bytes, now);
}

bool SdlSoundOutput::Play(std::span<const std::byte> image, std::int64_t call_time) {
  if (device_ == 0) return false;
  std::shared_ptr<const Clip> clip = cache_->Get(image);
  if (!clip) return false;
  std::shared_ptr<const Clip> released;
  SDL_LockAudioDevice(device_);
  released = mixer_->Start(std::move(clip), call_time);
  SDL_UnlockAudioDevice(device_);
  return true;  // `released` goes here, outside the lock
}

void SdlSoundOutput::Stop() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  mixer_->Stop();
  SDL_UnlockAudioDevice(device_);
}

std::vector<Placement> SdlSoundOutput::TakePlacements() {
  std::vector<Placement> taken;
  if (device_ == 0) return taken;
  taken.reserve(kMaxPlacements);
  SDL_LockAudioDevice(device_);
  mixer_->SwapPlacements(taken);
  SDL_UnlockAudioDevice(device_);
  return taken;
}

std::vector<CallbackRecord> SdlSoundOutput::TakeCallbacks(std::size_t capacity) {
  std::vector<CallbackRecord> taken;
  if (device_ == 0) return taken;
  taken.reserve(capacity);
  SDL_LockAudioDevice(device_);
  mixer_->SwapCallbacks(taken);
  SDL_UnlockAudioDevice(device_);
  return taken;
}

ClockFit SdlSoundOutput::Fit() const {
  if (device_ == 0) return {};
  SDL_LockAudioDevice(device_);
  ClockFit fit = mixer_->Fit();
  SDL_UnlockAudioDevice(device_);
  return fit;
}

std::int64_t SdlSoundOutput::FramesRendered() const {
  if (device_ == 0) return 0;
  SDL_LockAudioDevice(device_);
  const std::int64_t n = mixer_->FramesRendered();
  SDL_UnlockAudioDevice(device_);
  return n;
}

std::unique_ptr<SoundOutput> MakeSdlSoundOutput() { return std::make_unique<SdlSoundOutput>(); }

}  // namespace winapi
