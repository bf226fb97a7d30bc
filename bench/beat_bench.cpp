// Runs the real beat loop (the window, the counter, the sleep, the Qt pump and the sound output)
// at each tempo for a while and prints how regular the beats came out: from the times of the
// click calls, and from the stream frames at which the sound layer placed each click. Also what
// the click call costs, from its entry to its return, for the sound chosen.
//
//   beat_bench [--seconds 20] [--tempos 40,120,190,240] [--output system|pulse|sdl] [--sound FILE]
//              [--latency MS] [--dump DIR] [--settle S]
// --output: the output the program picks (default), or one of the table's by force.
// --latency: the delay from a call to its click, instead of the output's own choice.
// --sound: plays FILE instead of the first bundled click (loaded as the window loads a choice).
// --dump writes, per tempo, every placement to DIR/<bpm>.placements, to set beside a recording of
// what was heard, and every timing report the output gave to DIR/<bpm>.reports.
// --settle: seconds from the window shown to the first Start (1.5); past the idle time the
// stream has gone quiet and the first click resumes it, as when a user takes a while.
// Set PULSE_SERVER to hear through a sound server; without one the SDL output is used.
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
#include "audio/SystemOutput.h"

namespace {

// Passes every call on to the real output and notes when it came and how long it took.
class Tap : public audio::SoundOutput {
 public:
  explicit Tap(std::unique_ptr<audio::SoundOutput> inner) : inner_(std::move(inner)) {}
  audio::ClipFormat Format() const override { return inner_->Format(); }
  bool Play(std::span<const std::byte> image, std::shared_ptr<const audio::Clip> clip,
            std::int64_t call_time) override {
    // The beat loop's pass that found the beat read the counter last.
    passes.push_back(winapi::LastCounterRead());
    entries.push_back(winapi::CounterNow());
    calls.push_back(call_time);
    const bool started = inner_->Play(image, std::move(clip), call_time);
    costs.push_back(static_cast<double>(winapi::CounterNow() - call_time));
    return started;
  }
  void Stop() override { inner_->Stop(); }
  audio::OutputTiming Timing() const override { return inner_->Timing(); }
  std::vector<audio::Placement> TakePlacements() override { return inner_->TakePlacements(); }
  std::vector<audio::TimingRecord> TakeReports(std::size_t room) override { return inner_->TakeReports(room); }
  std::vector<std::int64_t> calls;
  std::vector<std::int64_t> passes;   // the counter as the pass that found the beat read it
  std::vector<std::int64_t> entries;  // as the call reached the output
  // ns from the time the call is timed by (the pass's read, before the Stop; else PlaySound's entry)
  // to the output's return
  std::vector<double> costs;

 private:
  std::unique_ptr<audio::SoundOutput> inner_;
};

struct Stats {
  std::size_t clicks = 0;
  double tempo_error_pct = 0;
  double sd_ms = 0, p99_ms = 0, max_ms = 0;
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1)];
}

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
  s.p99_ms = Quantile(dev, 0.99) / 1e6;
  s.max_ms = *std::max_element(dev.begin(), dev.end()) / 1e6;
  return s;
}

// p50, p99 and max of |v|, µs.
std::string Spread(std::vector<double> v) {
  for (double& x : v) x = std::fabs(x) / 1e3;
  char text[64];
  std::snprintf(text, sizeof text, "%6.1f %6.1f %6.1f", Quantile(v, 0.5), Quantile(v, 0.99),
                v.empty() ? NAN : *std::max_element(v.begin(), v.end()));
  return text;
}

// What each interval's deviation is made of: (a) how late the pass that found the beat was,
// (b) the change from one interval to the next of the time from that pass to the call's time,
// (c) the change of the fitted clock's offset between the two placements, and the rounding to
// whole frames.
void PrintParts(const std::vector<std::int64_t>& passes, const std::vector<std::int64_t>& calls,
                const std::vector<audio::Placement>& placements, const audio::ClockFit& fit, double nominal) {
  std::vector<double> late, to_call, to_call_change, fit_change, rounding;
  for (std::size_t i = 1; i < passes.size(); ++i) {
    late.push_back(static_cast<double>(passes[i] - passes[i - 1]) - nominal);
    to_call.push_back(static_cast<double>(calls[i] - passes[i]));
    to_call_change.push_back(static_cast<double>((calls[i] - passes[i]) - (calls[i - 1] - passes[i - 1])));
  }
  if (fit.ready && fit.frames_per_second > 0) {
    const double ns_per_frame = 1e9 / fit.frames_per_second;
    for (std::size_t i = 1; i < placements.size(); ++i) {
      const auto& p0 = placements[i - 1];
      const auto& p1 = placements[i];
      if (std::isnan(p0.target) || std::isnan(p1.target)) continue;
      fit_change.push_back((p1.target - p0.target) * ns_per_frame - static_cast<double>(p1.call_time - p0.call_time));
      rounding.push_back(((static_cast<double>(p1.frame) - p1.target) - (static_cast<double>(p0.frame) - p0.target)) *
                         ns_per_frame);
    }
  }
  std::printf("      parts, µs p50 p99 max: (a) pass late %s | pass to call %s, (b) its change %s | (c) fit %s | "
              "rounding %s\n",
              Spread(late).c_str(), Spread(to_call).c_str(), Spread(to_call_change).c_str(), Spread(fit_change).c_str(),
              Spread(rounding).c_str());
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<audio::SoundOutput> MakeOutput(const std::string& which, std::int64_t latency_ns) {
  if (which == "system") return audio::MakeSystemSoundOutput(latency_ns);
  return audio::OpenSoundOutput(which, latency_ns);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  double settle = 1.5;
  std::vector<int> tempos = {40, 120, 190, 240};
  std::string dump, which = "system", sound;
  std::int64_t latency_ns = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) {
      seconds = std::atof(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--tempos")) {
      tempos.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string t; std::getline(list, t, ',');) tempos.push_back(std::atoi(t.c_str()));
    } else if (!std::strcmp(argv[i], "--output")) {
      which = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--sound")) {
      sound = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--latency")) {
      latency_ns = static_cast<std::int64_t>(std::atof(argv[i + 1]) * 1e6);
    } else if (!std::strcmp(argv[i], "--dump")) {
      dump = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--settle")) {
      settle = std::atof(argv[i + 1]);
    }
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::unique_ptr<audio::SoundOutput> inner = MakeOutput(which, latency_ns);
  if (!inner) {
    std::fprintf(stderr, "beat_bench: no %s output\n", which.c_str());
    return 1;
  }
  auto tap_owner = std::make_unique<Tap>(std::move(inner));
  Tap* tap = tap_owner.get();
  audio::SetSoundOutput(std::move(tap_owner));
  int qt_argc = 1;
  vcl::TApplication application(qt_argc, argv);
  vcl::Application->CreateForm(Form1);
  Form1->ShowCentred();
  double load_ms = 0;
  if (!sound.empty()) {
    const std::int64_t t = winapi::CounterNow();
    Form1->SoundStream->LoadFromFile(sound);
    load_ms = static_cast<double>(winapi::CounterNow() - t) / 1e6;
  }
  // Let the stream run in before measuring, as it has by the time a user presses Start.
  for (const std::int64_t until = winapi::CounterNow() + static_cast<std::int64_t>(settle * 1e9);
       winapi::CounterNow() < until;)
    vcl::Application->ProcessMessages();

  {
    const audio::OutputTiming t = tap->Timing();
    std::printf("sound: %s, %d Hz, latency %.1f ms", t.name.c_str(), tap->Format().rate,
                static_cast<double>(t.latency_ns) / 1e6);
    if (t.buffer_frames > 0) std::printf(", %d frames a buffer", t.buffer_frames);
    if (t.lead_frames > 0 || t.scatter_frames > 0)
      std::printf(", read-ahead %.1f ms, scatter %.0f frames", t.lead_frames / tap->Format().rate * 1e3,
                  t.scatter_frames);
  }
  std::printf("; sound %zu bytes", Form1->SoundStream->Size());
  if (!sound.empty()) std::printf(", loaded (and decoded) in %.1f ms", load_ms);
  std::printf("\n");
  std::printf("%-5s %-6s %7s %10s %8s %8s %8s   %-6s %10s %8s %8s %8s %7s %6s %5s %9s %9s\n", "bpm", "clicks",
              "", "calls err%", "sd ms", "p99 ms", "max ms", "", "frames err%", "sd ms", "p99 ms", "max ms", "cpu %",
              "steps", "late", "call µs", "p99 µs");

  int jumps_before = tap->Timing().fit.jumps;
  for (const int tempo : tempos) {
    tap->calls.clear();
    tap->passes.clear();
    tap->entries.clear();
    tap->costs.clear();
    tap->TakePlacements();
    // 250 callbacks a second with 4 ms buffers, a server's report every 4 to 20 ms; room for more.
    if (!dump.empty()) tap->TakeReports(static_cast<std::size_t>(seconds * 400) + 1000);
    Form1->BeatRate->SetText(std::to_string(tempo));
    const double cpu0 = CpuSeconds();
    const std::int64_t t0 = winapi::CounterNow();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [] { Form1->StartBtn->Click(); });
    Form1->StartBtn->Click();  // returns when the loop ends
    const double wall = static_cast<double>(winapi::CounterNow() - t0) / 1e9;
    const double cpu = (CpuSeconds() - cpu0) / wall * 100.0;

    const double nominal = static_cast<double>(beat::IntervalRule(1'000'000'000, tempo));
    std::vector<double> call_times(tap->calls.begin(), tap->calls.end());
    const Stats calls = Analyse(call_times, nominal);

    Stats frames;
    const auto placements = tap->TakePlacements();
    const audio::ClockFit fit = tap->Timing().fit;
    // Steps the stream took and clicks whose place had already gone by when they were placed:
    // where odd intervals come from.
    const int steps = fit.jumps - jumps_before;
    jumps_before = fit.jumps;
    int late = 0;
    for (const auto& p : placements) late += p.late ? 1 : 0;
    if (!dump.empty()) {
      const std::string base = dump + "/" + std::to_string(tempo);
      if (FILE* f = std::fopen((base + ".calls").c_str(), "w")) {
        std::fprintf(f, "# pass call entry\n");
        for (std::size_t i = 0; i < tap->calls.size(); ++i)
          std::fprintf(f, "%lld %lld %lld\n", static_cast<long long>(tap->passes[i]),
                       static_cast<long long>(tap->calls[i]), static_cast<long long>(tap->entries[i]));
        std::fclose(f);
      }
      if (FILE* f = std::fopen((base + ".placements").c_str(), "w")) {
        std::fprintf(f, "# call_time frame target late jumps followed (rate %.4f)\n", fit.frames_per_second);
        for (const auto& p : placements)
          std::fprintf(f, "%lld %lld %.3f %d %d %d\n", static_cast<long long>(p.call_time),
                       static_cast<long long>(p.frame), p.target, p.late ? 1 : 0, p.jumps, p.followed ? 1 : 0);
        std::fclose(f);
      }
      if (FILE* f = std::fopen((base + ".reports").c_str(), "w")) {
        std::fprintf(f, "# time frame jumps\n");
        for (const auto& r : tap->TakeReports(0))
          std::fprintf(f, "%lld %.3f %d\n", static_cast<long long>(r.time), r.frame, r.jumps);
        std::fclose(f);
      }
    }
    if (fit.ready && !placements.empty()) {
      std::vector<double> frame_times;
      // Frames turned into monotonic time with the stream's measured rate, not the nominal one.
      for (const auto& p : placements) frame_times.push_back(static_cast<double>(p.frame) / fit.frames_per_second * 1e9);
      frames = Analyse(frame_times, nominal);
    }
    const double cost = Quantile(tap->costs, 0.5) / 1e3, cost99 = Quantile(tap->costs, 0.99) / 1e3;
    std::printf("%-5d %-6zu %7s %10.4f %8.3f %8.3f %8.3f   %-6s %10.4f %8.3f %8.3f %8.3f %7.1f %6d %5d %9.1f %9.1f\n",
                tempo, calls.clicks, "calls", calls.tempo_error_pct, calls.sd_ms, calls.p99_ms, calls.max_ms, "frames",
                frames.tempo_error_pct, frames.sd_ms, frames.p99_ms, frames.max_ms, cpu, steps, late, cost, cost99);
    PrintParts(tap->passes, tap->calls, placements, fit, nominal);
    std::fflush(stdout);
  }
  audio::SetSoundOutput(nullptr);
  return 0;
}
