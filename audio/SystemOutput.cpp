#include "audio/SystemOutput.h"

#include <cstdio>
#include <string>

#include "audio/ChoosingOutput.h"
#ifdef _WIN32
#include "audio/wasapi/WasapiOutput.h"
#else
#include <SDL2/SDL.h>

#include "audio/pulse/PulseOutput.h"
#include "audio/pulse/ServerProbe.h"
#include "audio/sdl/QuietAlsa.h"
#include "audio/sdl/SdlOutput.h"
#endif

namespace audio {

namespace {

#ifdef _WIN32
ChoosingOutput::Choices::Found OpenWasapi(std::int64_t latency_ns, bool) {
  WasapiOutput::Options options;
  options.latency_ns = latency_ns;
  ChoosingOutput::Choices::Found found;
  auto out = std::make_unique<WasapiOutput>(options);
  if (!out->IsOpen()) {
    found.why = "no sound device opens (" + out->Why() + ")";
    return found;
  }
  found.name = out->Name();
  found.output = std::move(out);
  return found;
}

constexpr OutputKind kOutputs[] = {
    {"wasapi", &OpenWasapi},
};
#else

// A local server answers within milliseconds, and one that is not there at once.
constexpr std::int64_t kWaitNs = 1'000'000'000;

ChoosingOutput::Choices::Found OpenServer(std::int64_t latency_ns, bool first) {
  // Asked often while there is none: the plain question first, the output's thread only on a yes.
  constexpr std::int64_t kProbeWaitNs = 500'000'000;
  ChoosingOutput::Choices::Found found;
  const ServerReply reply = AskServer(std::string(), first ? kWaitNs : kProbeWaitNs);
  found.hung = reply == ServerReply::kSilent;
  if (found.hung) found.why = "the sound server there does not answer";
  if (reply != ServerReply::kAnswers) return found;
  PulseOutput::Options pulse;
  pulse.latency_ns = latency_ns;
  auto out = PulseOutput::Open(pulse, kWaitNs);
  if (out) found.name = out->GetStatus().server;
  found.output = std::move(out);
  return found;
}

// SDL's own PulseAudio driver would ask the server that has just not answered, and where that
// server hangs it waits without end. A driver the user names in SDL_AUDIODRIVER still wins.
void SkipSdlsServerDriver() { SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa,pipewire"); }

ChoosingOutput::Choices::Found OpenSdl(std::int64_t latency_ns, bool) {
  QuietAlsa();
  SkipSdlsServerDriver();
  SdlOutput::Options sdl;
  sdl.latency_ns = latency_ns;
  ChoosingOutput::Choices::Found found;
  auto out = std::make_unique<SdlOutput>(sdl);
  if (out->IsOpen()) {
    found.name = "SDL " + out->Driver();
    found.output = std::move(out);
    return found;
  }
  std::string error = SDL_GetError();
  for (char& c : error)
    if (c == '\n' || c == '\r') c = ' ';
  found.why = "no sound device opens" + (error.empty() ? std::string() : " (SDL: " + error + ")");
  return found;
}

constexpr OutputKind kOutputs[] = {
    {"pulse", &OpenServer},
    {"sdl", &OpenSdl},
};
#endif

}  // namespace

std::span<const OutputKind> OutputKinds() { return kOutputs; }

std::unique_ptr<SoundOutput> MakeSystemSoundOutput(std::int64_t latency_ns) {
  for (const OutputKind& kind : OutputKinds()) {
    auto found = kind.open(latency_ns, true);
    if (found.output) return std::move(found.output);
    // As the program does: past a server that hangs, nothing else is tried.
    if (found.hung) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<SoundOutput> OpenSoundOutput(const std::string& name, std::int64_t latency_ns) {
  for (const OutputKind& kind : OutputKinds())
    if (name == kind.name) return kind.open(latency_ns, true).output;
  return nullptr;
}

std::unique_ptr<SoundOutput> MakeChoosingSoundOutput(std::int64_t latency_ns) {
  const std::span<const OutputKind> kinds = OutputKinds();
  ChoosingOutput::Choices choices;
  // The first is looked for until it is there; the others are what plays meanwhile.
  choices.server = [latency_ns, kinds](bool first) { return kinds.front().open(latency_ns, first); };
  choices.fallback = [latency_ns, kinds](std::string* why) -> std::unique_ptr<SoundOutput> {
    for (const OutputKind& kind : kinds.subspan(1)) {
      auto found = kind.open(latency_ns, true);
      if (found.output) return std::move(found.output);
      if (why) *why = found.why;
    }
    return nullptr;
  };
  choices.note = [](const std::string& line) { std::fprintf(stderr, "Taktora: %s\n", line.c_str()); };
  choices.changed = [](ClipFormat format) { PrepareSoundFor(format); };
  return std::make_unique<ChoosingOutput>(std::move(choices));
}

}  // namespace audio
