#include "audio/SystemOutput.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "audio/ChoosingOutput.h"
#include "audio/pulse/PulseOutput.h"
#include "audio/pulse/ServerProbe.h"
#include "audio/sdl/QuietAlsa.h"
#include "audio/sdl/SdlOutput.h"

namespace audio {

namespace {

// A local server answers within milliseconds, and one that is not there at once.
constexpr std::int64_t kWaitNs = 1'000'000'000;

std::unique_ptr<PulseOutput> OpenServer(std::int64_t latency_ns, std::string* name) {
  PulseOutput::Options pulse;
  pulse.latency_ns = latency_ns;
  auto out = PulseOutput::Open(pulse, kWaitNs);
  if (out && name) *name = out->GetStatus().server;
  return out;
}

// SDL's own PulseAudio driver would ask the server that has just not answered, and where that
// server hangs it waits without end. A driver the user names in SDL_AUDIODRIVER still wins.
void SkipSdlsServerDriver() { SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa,pipewire"); }

std::unique_ptr<SdlOutput> OpenSdl(std::int64_t latency_ns, std::string* why) {
  QuietAlsa();
  SkipSdlsServerDriver();
  SdlOutput::Options sdl;
  sdl.latency_ns = latency_ns;
  auto out = std::make_unique<SdlOutput>(sdl);
  if (out->IsOpen()) return out;
  if (why) {
    std::string error = SDL_GetError();
    for (char& c : error)
      if (c == '\n' || c == '\r') c = ' ';
    *why = "no sound device opens" + (error.empty() ? std::string() : " (SDL: " + error + ")");
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SoundOutput> MakeSystemSoundOutput(std::int64_t latency_ns) {
  if (auto out = OpenServer(latency_ns, nullptr)) return out;
  QuietAlsa();
  SkipSdlsServerDriver();
  SdlOutput::Options sdl;
  sdl.latency_ns = latency_ns;
  return std::make_unique<SdlOutput>(sdl);
}

std::unique_ptr<SoundOutput> MakeChoosingSoundOutput(std::int64_t latency_ns) {
  ChoosingOutput::Choices choices;
  choices.server = [latency_ns](bool first) {
    // Asked often while there is none: the plain question first, the output's thread only on a yes.
    constexpr std::int64_t kProbeWaitNs = 500'000'000;
    ChoosingOutput::Choices::Found found;
    const ServerReply reply = AskServer(std::string(), first ? kWaitNs : kProbeWaitNs);
    found.hung = reply == ServerReply::kSilent;
    if (reply == ServerReply::kAnswers) found.output = OpenServer(latency_ns, &found.name);
    return found;
  };
  choices.fallback = [latency_ns](std::string* why) -> std::unique_ptr<SoundOutput> { return OpenSdl(latency_ns, why); };
  choices.note = [](const std::string& line) { std::fprintf(stderr, "Taktora: %s\n", line.c_str()); };
  choices.changed = [](ClipFormat format) { PrepareSoundFor(format); };
  return std::make_unique<ChoosingOutput>(std::move(choices));
}

}  // namespace audio
