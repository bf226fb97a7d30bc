// Runs the real beat loop (the window, the counter, the sleep, the Qt pump and the sound output)
// at each tempo for a while and prints how regular the beats came out: from the times of the
// click calls, and from the stream frames at which the sound layer placed each click.
//
//   beat_bench [--seconds 20] [--tempos 40,120,190,240] [--rate R] [--buffer FRAMES] [--server-queue MS]
//              [--dump DIR]
// --rate, --buffer and --server-queue set the stream's (default: the device's rate, 4 ms, 16 ms).
// --dump writes, per tempo, every placement and every audio callback to DIR/<bpm>.placements and
// DIR/<bpm>.callbacks, to set beside a recording of what was heard.
// Set PULSE_SERVER to hear through a sound server; without a device only the calls are timed.
#include <sys/resource.h>

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "app/U_taktora2.h"
#include "vcl/Forms.h"
#include "winapi/Kernel.h"
#include "winapi/SdlSound.h"

namespace {

// Passes every call on to the real output and notes when it came.
class Tap : public winapi::SoundOutput {
 public:
  explicit Tap(std::unique_ptr<winapi::SdlSoundOutput> inner) : inner_(std::move(inner)) {}
  bool Play(std::span<const std::byte> image, std::int64_t call_time) override {
    calls.push_back(call_time);
    return inner_->Play(image, call_time);
  }
  void Stop() override { inner_->Stop(); }
  winapi::SdlSoundOutput& Inner() { return *inner_; }
  std::vector<std::int64_t> calls;

 private:
  std::unique_ptr<winapi::SdlSoundOutput> inner_;
};

struct Stats {
  std::size_t clicks = 0;
  double tempo_error_pct = 0;
  double sd_ms = 0, p99_ms = 0, max_ms = 0;
};

// Intervals in ns: the spread about their mean, and how far each strays from the nominal one.
Stats Analyse(const std::vector<double>& times_ns, double nominal_ns) {
  Stats s;
  s.clicks = times_ns.size();
  if (times_ns.size() < 3) return s;
  std::vector<double> iv;
  for (std::size_t i = 1; i < times_ns.size(); ++i) iv.push_back(times_ns[i] - times_ns[i - 1]);
  const double mean = std::accumulate(iv.begin(), iv.end(), 0.0) / static_cast<double>(iv.size());
  s.tempo_error_pct = (mean - nominal_ns) / nominal_ns * 100.0;
  double sq = 0;
  std::vector<double> dev;
  for (const double d : iv) {
    sq += (d - mean) * (d - mean);
    dev.push_back(std::fabs(d - nominal_ns));
  }
  s.sd_ms = std::sqrt(sq / static_cast<double>(iv.size())) / 1e6;
  std::sort(dev.begin(), dev.end());
  s.p99_ms = dev[std::min(dev.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(dev.size()))) - 1)] / 1e6;
  s.max_ms = dev.back() / 1e6;
  return s;
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::int64_t Now() {
  std::int64_t t = 0;
  winapi::QueryPerformanceCounter(&t);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  std::vector<int> tempos = {40, 120, 190, 240};
  std::string dump;
  winapi::SdlSoundOutput::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) {
      seconds = std::atof(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--tempos")) {
      tempos.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string t; std::getline(list, t, ',');) tempos.push_back(std::atoi(t.c_str()));
    } else if (!std::strcmp(argv[i], "--rate")) {
      options.rate = std::atoi(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--buffer")) {
      options.buffer_frames = std::atoi(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--server-queue")) {
      options.server_queue_ms = std::atoi(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--dump")) {
      dump = argv[i + 1];
    }
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // The output before the toolkit's threads, as in the program: it may set the environment.
  auto tap_owner = std::make_unique<Tap>(std::make_unique<winapi::SdlSoundOutput>(options));
  int qt_argc = 1;
  vcl::TApplication application(qt_argc, argv);
  Tap* tap = tap_owner.get();
  winapi::SetSoundOutput(std::move(tap_owner));
  vcl::Application->CreateForm(Form1);
  Form1->ShowCentred();
  // Let the stream run in before measuring, as it has by the time a user presses Start.
  for (const std::int64_t until = Now() + 1'500'000'000; Now() < until;) vcl::Application->ProcessMessages();

  auto& sdl = tap->Inner();
  std::printf("sound: %s, %d Hz, %d frames a buffer, latency %.1f ms, click %zu bytes\n",
              sdl.IsOpen() ? sdl.Driver().c_str() : "no device (calls only)", sdl.Format().rate, sdl.BufferFrames(),
              static_cast<double>(sdl.LatencyNs()) / 1e6, Form1->SoundStream->Size());
  std::printf("%-5s %-6s %7s %10s %8s %8s %8s   %-6s %10s %8s %8s %8s %7s %6s %5s\n", "bpm", "clicks",
              "", "calls err%", "sd ms", "p99 ms", "max ms", "", "frames err%", "sd ms", "p99 ms", "max ms", "cpu %",
              "steps", "late");

  int jumps_before = sdl.Fit().jumps;
  for (const int tempo : tempos) {
    tap->calls.clear();
    sdl.TakePlacements();
    // 250 callbacks a second with 4 ms buffers; room for more.
    if (!dump.empty()) sdl.TakeCallbacks(static_cast<std::size_t>(seconds * 400) + 1000);
    Form1->BeatRate->SetText(std::to_string(tempo));
    const double cpu0 = CpuSeconds();
    const std::int64_t t0 = Now();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [] { Form1->StartBtn->Click(); });
    Form1->StartBtn->Click();  // returns when the loop ends
    const double wall = static_cast<double>(Now() - t0) / 1e9;
    const double cpu = (CpuSeconds() - cpu0) / wall * 100.0;

    const double nominal = static_cast<double>(beat::IntervalRule(1'000'000'000, tempo));
    std::vector<double> call_times(tap->calls.begin(), tap->calls.end());
    const Stats calls = Analyse(call_times, nominal);

    Stats frames;
    const auto placements = sdl.TakePlacements();
    const winapi::ClockFit fit = sdl.Fit();
    // Steps the stream took (the server ran dry) and clicks whose frame had already gone by the
    // time they were placed: where odd intervals come from.
    const int steps = fit.jumps - jumps_before;
    jumps_before = fit.jumps;
    int late = 0;
    for (const auto& p : placements) late += p.late ? 1 : 0;
    if (!dump.empty()) {
      const std::string base = dump + "/" + std::to_string(tempo);
      if (FILE* f = std::fopen((base + ".placements").c_str(), "w")) {
        std::fprintf(f, "# call_time frame target frame_time late jumps (rate %.4f)\n", fit.frames_per_second);
        for (const auto& p : placements)
          std::fprintf(f, "%lld %lld %.3f %.0f %d %d\n", static_cast<long long>(p.call_time),
                       static_cast<long long>(p.frame), p.target, p.frame_time, p.late ? 1 : 0, p.jumps);
        std::fclose(f);
      }
      if (FILE* f = std::fopen((base + ".callbacks").c_str(), "w")) {
        for (const auto& c : sdl.TakeCallbacks(0))
          std::fprintf(f, "%lld %lld %d\n", static_cast<long long>(c.time), static_cast<long long>(c.frame), c.jumps);
        std::fclose(f);
      }
    }
    if (sdl.IsOpen() && fit.ready) {
      std::vector<double> frame_times;
      // Frames turned into monotonic time with the stream's measured rate, not the nominal one.
      for (const auto& p : placements) frame_times.push_back(static_cast<double>(p.frame) / fit.frames_per_second * 1e9);
      frames = Analyse(frame_times, nominal);
    }
    std::printf("%-5d %-6zu %7s %10.4f %8.3f %8.3f %8.3f   %-6s %10.4f %8.3f %8.3f %8.3f %7.1f %6d %5d\n", tempo,
                calls.clicks, "calls", calls.tempo_error_pct, calls.sd_ms, calls.p99_ms, calls.max_ms,
                "frames", frames.tempo_error_pct, frames.sd_ms, frames.p99_ms, frames.max_ms, cpu, steps, late);
    std::fflush(stdout);
  }
  winapi::SetSoundOutput(nullptr);
  return 0;
}
