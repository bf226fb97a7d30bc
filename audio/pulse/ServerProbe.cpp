/*
 * Runs a private PulseAudio main loop on the calling thread, stepping it by hand until the context
 * settles or the wait runs out.
 */
#include "audio/pulse/ServerProbe.h"

#include <pulse/pulseaudio.h>

#include "winapi/Kernel.h"

namespace audio {

ServerReply AskServer(const std::string& server, std::int64_t wait_ns) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return ServerReply::kAbsent;
  ServerReply reply = ServerReply::kAbsent;
  if (pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Taktora")) {
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      const std::int64_t until = winapi::CounterNow() + wait_ns;
      for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) reply = ServerReply::kAnswers;
        // A failed or terminated context is not good, so a refusal leaves here with kAbsent still
        // set.
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
        const std::int64_t left = until - winapi::CounterNow();
        if (left <= 0) {
          reply = ServerReply::kSilent;
          break;
        }
        // The timeout is in microseconds: 500'000'000 ns left gives 500'000. As an int it holds
        // about 2147 s, which bounds wait_ns.
        if (pa_mainloop_prepare(loop, static_cast<int>(left / 1000)) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
          break;
      }
      pa_context_disconnect(context);
    }
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return reply;
}

}  // namespace audio
