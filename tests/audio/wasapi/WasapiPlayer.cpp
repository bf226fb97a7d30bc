// Plays clicks through the WASAPI output at exact call times and says what it did, one line at a
// time on stdout, on the counter's clock (ns): the heard test records the sink and checks it.
//   wasapi_player [--idle-ms N] [--clicks N] [--interval-ms N] [--recover-s N] [--poll-ms N] [--fill-ms N]
// (--poll-ms: how the output learns the engine wants frames, as its poll_ns: 0 the event, -1 its
// own choice; --fill-ms: what it keeps queued, as its fill_ns: 0 the whole buffer)
// Lines: "open NAME|latency_ns|buffer_frames", "idle T WAKES CPU_MS" (stopped, and how often it
// woke and the process's CPU time in the second after), "call T" for each click, "stop T" (a long sound stopped), "beat2 T" (clicks
// for the restart go on from here), "lost T", "back T", "end".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "audio/wasapi/WasapiOutput.h"
#include "winapi/Kernel.h"

#include <windows.h>

namespace {

// CPU time of the whole process so far (every thread, Wine's own among them), ns.
std::int64_t ProcessCpuNs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ns = [](FILETIME f) { return (static_cast<std::int64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 100; };
  return ns(kernel) + ns(user);
}

std::shared_ptr<const audio::Clip> Tone(audio::ClipFormat f, double seconds) {
  auto clip = std::make_shared<audio::Clip>();
  clip->format = f;
  const auto frames = static_cast<std::size_t>(seconds * f.rate);
  clip->samples.resize(frames * static_cast<std::size_t>(f.channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < f.channels; ++c)
      clip->samples[i * f.channels + c] =
          static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / f.rate));
  return clip;
}

void WaitUntil(std::int64_t t) {
  for (;;) {
    const std::int64_t left = t - winapi::CounterNow();
    if (left <= 0) return;
    if (left > 3'000'000) winapi::Sleep(static_cast<std::uint32_t>((left - 2'000'000) / 1'000'000));
  }
}

void Say(const char* what, std::int64_t t) {
  std::printf("%s %lld\n", what, static_cast<long long>(t));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int idle_ms = 1500, clicks = 20, interval_ms = 250, recover_s = 0, poll_ms = -1, fill_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int v = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--idle-ms")) idle_ms = v;
    if (!std::strcmp(argv[i], "--clicks")) clicks = v;
    if (!std::strcmp(argv[i], "--interval-ms")) interval_ms = v;
    if (!std::strcmp(argv[i], "--recover-s")) recover_s = v;
    if (!std::strcmp(argv[i], "--poll-ms")) poll_ms = v;
    if (!std::strcmp(argv[i], "--fill-ms")) fill_ms = v;
  }
  audio::WasapiOutput::Options options;
  options.idle_ns = static_cast<std::int64_t>(idle_ms) * 1'000'000;
  options.poll_ns = poll_ms < 0 ? -1 : static_cast<std::int64_t>(poll_ms) * 1'000'000;
  options.fill_ns = static_cast<std::int64_t>(fill_ms) * 1'000'000;
  audio::WasapiOutput out(options);
  out.TakeReports(1 << 16);
  if (!out.IsOpen()) {
    std::printf("error %s\n", out.Why().c_str());
    return 2;
  }
  const audio::OutputTiming timing = out.Timing();
  std::printf("open %s|%lld|%d\n", timing.name.c_str(), static_cast<long long>(timing.latency_ns),
              timing.buffer_frames);
  const auto click = Tone(out.Format(), 0.010);
  const auto long_tone = Tone(out.Format(), 0.400);

  // Waits for the output to stop its client, then counts its wakes for a second.
  auto idle = [&] {
    while (out.GetStatus().running) winapi::Sleep(5);
    const std::int64_t t = winapi::CounterNow();
    const int wakes = out.GetStatus().wakes;
    const std::int64_t cpu = ProcessCpuNs();
    winapi::Sleep(1000);
    std::printf("idle %lld %d %.3f\n", static_cast<long long>(t), out.GetStatus().wakes - wakes,
                static_cast<double>(ProcessCpuNs() - cpu) / 1e6);
    std::fflush(stdout);
  };
  auto beat = [&](int n, const char* mark) {
    const std::int64_t start = winapi::CounterNow() + 50'000'000;
    if (mark) Say(mark, start);
    bool lost = false;
    for (int i = 0; i < n; ++i) {
      WaitUntil(start + static_cast<std::int64_t>(i) * interval_ms * 1'000'000);
      const std::int64_t call = winapi::CounterNow();
      out.Play({}, click, call);
      Say("call", call);
      const bool now_lost = out.GetStatus().lost;
      if (now_lost != lost) Say(now_lost ? "lost" : "back", winapi::CounterNow());
      lost = now_lost;
    }
  };

  idle();
  beat(clicks, nullptr);
  winapi::Sleep(400);
  out.Play({}, long_tone, winapi::CounterNow());
  winapi::Sleep(150);
  Say("stop", winapi::CounterNow());
  out.Stop();
  idle();
  if (recover_s > 0) beat(recover_s * 1000 / interval_ms, "beat2");
  if (std::getenv("WASAPI_PLAYER_REPORTS"))
    for (const audio::TimingRecord& r : out.TakeReports(0))
      std::printf("report %lld %.0f %d\n", static_cast<long long>(r.time), r.frame, r.jumps);
  for (const audio::Placement& p : out.TakePlacements())
    std::printf("placed %lld %lld %.1f %d %d\n", static_cast<long long>(p.call_time), static_cast<long long>(p.frame),
                p.target, p.late ? 1 : 0, p.jumps);
  std::printf("end\n");
  std::fflush(stdout);
  return 0;
}
