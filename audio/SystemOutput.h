#pragma once
// The outputs a user's machine may give, in one table in order of preference: the
// PulseAudio-protocol server where one answers (PulseAudio, or PipeWire's pipewire-pulse, as
// desktops run them), SDL's output otherwise (ALSA alone). The program and the benchmarks choose
// from it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/ChoosingOutput.h"
#include "audio/Sound.h"

namespace audio {

struct OutputKind {
  const char* name;  // as a benchmark's --output names it
  // Opens it now for clicks latency_ns after their calls (0: its own choice). `first`: the try at
  // start-up, which waits longer for a server. Without an output, `hung` or `why` says why not.
  ChoosingOutput::Choices::Found (*open)(std::int64_t latency_ns, bool first);
};
std::span<const OutputKind> OutputKinds();

// The first of the table that sounds, chosen now: for measurements of one output. Null when none.
std::unique_ptr<SoundOutput> MakeSystemSoundOutput(std::int64_t latency_ns = 0);
// The one of that name, opened now; null when there is none of that name or it does not sound.
std::unique_ptr<SoundOutput> OpenSoundOutput(const std::string& name, std::int64_t latency_ns = 0);

// Returns at once and chooses on a thread of its own: the first of the table is looked for again
// while another plays, and taken at the next Start (ChoosingOutput). Says on stderr, in one line,
// when nothing can sound.
std::unique_ptr<SoundOutput> MakeChoosingSoundOutput(std::int64_t latency_ns = 0);

}  // namespace audio
