#pragma once
// Whether a PulseAudio-protocol server answers: the cheap question asked again and again while
// the program has none, before the output proper is opened.
#include <cstdint>
#include <string>

namespace audio {

enum class ServerReply {
  kAnswers,
  kAbsent,  // nothing to connect to, or it refused
  kSilent,  // connected, but no answer within the wait: a server that hangs
};

// A context of its own on the calling thread, connected and let go; no thread started, nothing
// spawned, nothing printed. server: empty for the library's default (PULSE_SERVER and so on).
ServerReply AskServer(const std::string& server, std::int64_t wait_ns);

}  // namespace audio
