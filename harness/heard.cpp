// Listens to a sound server's monitor and finds the clicks in it, on the monotonic clock.
//
//   heard record DIR [--device taktora.monitor] [--rate 44100] [--seconds 600] [--latency-ms 2]
//       Runs parec until SIGTERM/SIGINT (or the time limit); writes DIR/samples.f32 (mono float)
//       and DIR/reads.txt ("monotonic_ns total_samples" after every read). Prints "ready" once
//       the first data has come.
//   heard analyse DIR [--from NS] [--to NS] [--bpm B | --interval-ns N] [--press NS]
//       [--nominal-rate R] [--list] [--merge-ms M] [--quiet-after NS]
//       Prints key=value lines: clicks, the recorder's fitted rate, tempo error on the monotonic
//       clock and on the sink's own sample clock, interval spread, first onset, press delay, and
//       how far the clicks' phase moved from the first quarter of the window to the last (a slip
//       that was kept). --quiet-after: when the sound fell silent for good after NS (quiet_ns).
//       --merge-ms: an onset less than M ms after the one before is that click again, torn by a
//       slip of the stream (it played silence mid-click); counted as torn=N and left out.
//
// Judging on the monotonic clock: the sink's sample clock runs a little fast while a
// low-latency stream is attached, and unevenly as clients come and go, so a sample is turned
// into time with the rate fitted from the read timestamps around it, never with the nominal
// rate nor one rate for the whole recording.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::int64_t MonoNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct Read {
  std::int64_t time;
  std::int64_t samples;  // total after this read
};

int Record(const std::string& dir, const std::string& device, int rate, double seconds, int latency_ms) {
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  signal(SIGPIPE, SIG_IGN);
  FILE* out = std::fopen((dir + "/samples.f32").c_str(), "wb");
  FILE* log = std::fopen((dir + "/reads.txt").c_str(), "w");
  if (!out || !log) {
    std::fprintf(stderr, "heard: cannot write into %s\n", dir.c_str());
    return 1;
  }
  int p[2];
  if (pipe(p) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  const std::string dev = "--device=" + device;
  const std::string r = "--rate=" + std::to_string(rate);
  // A small latency on PulseAudio: the null sink renders only as far ahead as its lowest client
  // asks, so a sound that starts mid-stream enters the mix at once rather than a block later.
  // PipeWire runs its graph at the period its lowest client asks for, and loses periods in the
  // recording at 2 ms, so the caller asks for more there (Recorder in harness/desk/listen.py).
  const std::string lat = "--latency-msec=" + std::to_string(latency_ms);
  const char* argv[] = {"parec", dev.c_str(), lat.c_str(), "--format=float32le", r.c_str(),
                        "--channels=1", "--raw", nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "parec", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  if (rc != 0) {
    std::fprintf(stderr, "heard: cannot start parec: %s\n", std::strerror(rc));
    return 1;
  }
  const int fd = p[0];
  const std::int64_t until = MonoNs() + static_cast<std::int64_t>(seconds * 1e9);
  std::vector<char> buf(1 << 16);
  std::int64_t bytes = 0;
  bool ready = false, stopping = false;
  for (;;) {
    if (!stopping && (g_stop || MonoNs() >= until)) {
      kill(pid, SIGTERM);
      stopping = true;
    }
    pollfd pf{fd, POLLIN, 0};
    const int pr = poll(&pf, 1, 20);
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) continue;
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::int64_t t = MonoNs();
    std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out);
    bytes += n;
    std::fprintf(log, "%lld %lld\n", static_cast<long long>(t), static_cast<long long>(bytes / 4));
    // Analysed while it records: what has been heard must be on disk.
    std::fflush(out);
    std::fflush(log);
    if (!ready) {
      ready = true;
      std::printf("ready\n");
      std::fflush(stdout);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  std::fclose(out);
  std::fclose(log);
  return 0;
}

struct Line {
  double a = 0, b = 0;  // y = a + b * x
};

Line Fit(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n;
  my /= n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
  Line l;
  l.b = sxx > 0 ? sxy / sxx : 0;
  l.a = my - l.b * mx;
  return l;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, k == 0 ? 0 : k - 1)];
}

// Onsets in fractional samples: the first crossing of a threshold after a stretch of quiet,
// placed between the two samples by linear interpolation. The threshold follows the clicks'
// own height, so a quiet or loud sound is timed at the same point of its attack.
std::vector<double> Onsets(const std::vector<float>& x, std::size_t from, std::size_t to, int rate) {
  std::vector<double> onsets;
  to = std::min(to, x.size());
  if (from >= to) return onsets;
  float top = 0;
  for (std::size_t i = from; i < to; ++i) top = std::max(top, std::fabs(x[i]));
  if (top < 0.01f) return onsets;
  // First pass: click peaks, to set the threshold from their median height.
  const std::size_t quiet = static_cast<std::size_t>(rate) * 3 / 1000;
  auto pass = [&](float high, float low, std::vector<float>* peaks) {
    std::vector<double> found;
    // Armed by a stretch of quiet, fired by the first sample that reaches the threshold; the
    // attack's first low samples between the two do not disarm it.
    bool armed = true;
    std::size_t quiet_run = 0;
    for (std::size_t i = from; i < to; ++i) {
      const float a = std::fabs(x[i]);
      if (a >= high && armed) {
        const float prev = i > 0 ? std::fabs(x[i - 1]) : 0.0f;
        const double frac = a > prev ? (high - prev) / (a - prev) : 1.0;
        found.push_back(static_cast<double>(i) - 1.0 + std::clamp(frac, 0.0, 1.0));
        if (peaks) {
          float p = 0;
          for (std::size_t k = i; k < std::min(to, i + static_cast<std::size_t>(rate) / 100); ++k)
            p = std::max(p, std::fabs(x[k]));
          peaks->push_back(p);
        }
        armed = false;
        quiet_run = 0;
        continue;
      }
      quiet_run = a < low ? quiet_run + 1 : 0;
      if (quiet_run >= quiet) armed = true;
    }
    return found;
  };
  std::vector<float> peaks;
  pass(top * 0.5f, top * 0.05f, &peaks);
  if (peaks.empty()) return onsets;
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(peaks.size() / 2), peaks.end());
  const float median = peaks[peaks.size() / 2];
  return pass(median * 0.2f, median * 0.03f, nullptr);
}

std::optional<double> Arg(int argc, char** argv, const char* name) {
  for (int i = 0; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], name)) return std::atof(argv[i + 1]);
  return std::nullopt;
}
bool Flag(int argc, char** argv, const char* name) {
  for (int i = 0; i < argc; ++i)
    if (!std::strcmp(argv[i], name)) return true;
  return false;
}

int Analyse(const std::string& dir, int argc, char** argv) {
  std::vector<float> x;
  if (FILE* f = std::fopen((dir + "/samples.f32").c_str(), "rb")) {
    float buf[4096];
    for (std::size_t n; (n = std::fread(buf, 4, 4096, f)) > 0;) x.insert(x.end(), buf, buf + n);
    std::fclose(f);
  }
  std::vector<Read> reads;
  if (FILE* f = std::fopen((dir + "/reads.txt").c_str(), "r")) {
    long long t, s;
    while (std::fscanf(f, "%lld %lld", &t, &s) == 2) reads.push_back({t, s});
    std::fclose(f);
  }
  if (reads.size() < 50) {
    std::printf("error=too few reads (%zu)\n", reads.size());
    return 1;
  }
  const double from = Arg(argc, argv, "--from").value_or(static_cast<double>(reads.front().time));
  const double to = Arg(argc, argv, "--to").value_or(static_cast<double>(reads.back().time));
  const double nominal_rate = Arg(argc, argv, "--nominal-rate").value_or(44100);

  // Samples against time, over the window and a second either side: the least-squares slope is
  // the rate; the reads come after the data by a varying lag, so the offset is taken from the
  // least delayed of them (1st percentile of the residuals).
  std::vector<double> rx, ry;
  for (const Read& r : reads) {
    if (r.time < from - 1e9 || r.time > to + 1e9) continue;
    rx.push_back(static_cast<double>(r.samples));
    ry.push_back(static_cast<double>(r.time) - from);
  }
  if (rx.size() < 50) {
    std::printf("error=too few reads in the window (%zu)\n", rx.size());
    return 1;
  }
  const Line line = Fit(rx, ry);
  std::vector<double> res;
  for (std::size_t i = 0; i < rx.size(); ++i) res.push_back(ry[i] - (line.a + line.b * rx[i]));
  std::vector<double> sorted_res = res;
  std::sort(sorted_res.begin(), sorted_res.end());
  const double envelope = sorted_res[sorted_res.size() / 100];
  const double lag_spread = sorted_res[sorted_res.size() * 99 / 100] - envelope;
  auto sample_at = [&](double t) { return (t - from - line.a - envelope) / line.b; };
  // The time a sample was heard: a line through the reads of the second around it, placed on
  // the least delayed of them (the whole recording's line where there are too few).
  auto time_of = [&](double s) {
    std::vector<double> lx, ly;
    for (std::size_t i = 0; i < rx.size(); ++i) {
      if (std::fabs(rx[i] - s) <= nominal_rate * 0.5) {
        lx.push_back(rx[i]);
        ly.push_back(ry[i]);
      }
    }
    if (lx.size() < 20) return from + line.a + envelope + line.b * s;
    const Line local = Fit(lx, ly);
    std::vector<double> lres;
    for (std::size_t i = 0; i < lx.size(); ++i) lres.push_back(ly[i] - (local.a + local.b * lx[i]));
    return from + local.a + Percentile(lres, 0.01) + local.b * s;
  };

  const double s_from = std::max(0.0, sample_at(from));
  const double s_to = std::max(0.0, sample_at(to));
  std::vector<double> onsets =
      Onsets(x, static_cast<std::size_t>(s_from), static_cast<std::size_t>(s_to), static_cast<int>(nominal_rate));
  int torn = 0;
  if (const auto merge_ms = Arg(argc, argv, "--merge-ms"); merge_ms && *merge_ms > 0) {
    const double gap = *merge_ms * 1e-3 * nominal_rate;
    std::vector<double> kept;
    for (const double o : onsets) {
      if (!kept.empty() && o - kept.back() < gap) {
        ++torn;
      } else {
        kept.push_back(o);
      }
    }
    onsets.swap(kept);
  }

  std::printf("samples=%zu\n", x.size());
  std::printf("rate=%.3f\n", 1e9 / line.b);
  std::printf("read_lag_spread_ms=%.3f\n", lag_spread / 1e6);
  std::printf("clicks=%zu\n", onsets.size());
  std::printf("torn=%d\n", torn);
  if (!onsets.empty()) std::printf("first_ns=%.0f\nlast_ns=%.0f\n", time_of(onsets.front()), time_of(onsets.back()));
  if (const auto press = Arg(argc, argv, "--press"); press && !onsets.empty())
    std::printf("press_delay_ms=%.3f\n", (time_of(onsets.front()) - *press) / 1e6);
  // The last sample above -50 dBFS after the moment given, up to the window's end.
  if (const auto after = Arg(argc, argv, "--quiet-after")) {
    const auto first = static_cast<std::size_t>(std::max(0.0, sample_at(*after)));
    std::size_t last = first;
    for (std::size_t i = first; i < std::min(x.size(), static_cast<std::size_t>(s_to)); ++i)
      if (std::fabs(x[i]) > 0.003f) last = i + 1;
    std::printf("quiet_ns=%.0f\n", time_of(static_cast<double>(last)));
  }
  // Each onset with the pitch of its first 8 ms from the zero crossings: enough to tell one
  // click sound from another. The silence a slip of the stream puts into a click (a run of exact
  // zeros; a tone passes through single ones) is left out, so that a torn click is still heard
  // as its own sound.
  if (Flag(argc, argv, "--list")) {
    const std::size_t span = static_cast<std::size_t>(nominal_rate * 0.008);
    constexpr std::size_t kGap = 8;
    for (double o : onsets) {
      const std::size_t at = static_cast<std::size_t>(o) + 1;
      const std::size_t end = std::min(x.size(), at + span);
      int crossings = 0;
      int sign = 0;  // of the last sample that was not zero
      std::size_t silent = 0, zeros = 0;
      for (std::size_t i = at; i < end; ++i) {
        if (x[i] == 0.0f) {
          ++zeros;
          continue;
        }
        if (zeros >= kGap) silent += zeros;
        zeros = 0;
        const int s = x[i] < 0 ? -1 : 1;
        crossings += sign != 0 && s != sign;
        sign = s;
      }
      if (zeros >= kGap) silent += zeros;
      const std::size_t sounding = end > at + silent ? end - at - silent : 0;
      const double hz = sounding > 0 ? crossings / 2.0 / (static_cast<double>(sounding) / nominal_rate) : 0.0;
      std::printf("onset=%.0f %.3f %.0f\n", time_of(o), o, hz);
    }
  }

  std::optional<double> nominal_ns = Arg(argc, argv, "--interval-ns");
  if (const auto bpm = Arg(argc, argv, "--bpm")) nominal_ns = 60e9 / *bpm;
  if (onsets.size() < 3) return 0;

  // Intervals on both clocks; the beat's period from a line through onset time against index.
  auto describe = [&](const char* clock, auto ns_after_first) {
    std::vector<double> iv, idx, at;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      idx.push_back(static_cast<double>(i));
      at.push_back(ns_after_first(i));
      if (i) iv.push_back(at[i] - at[i - 1]);
    }
    const double period = Fit(idx, at).b;
    double mean = 0;
    for (double v : iv) mean += v;
    mean /= static_cast<double>(iv.size());
    double sq = 0;
    for (double v : iv) sq += (v - mean) * (v - mean);
    const double ref = nominal_ns.value_or(mean);
    std::vector<double> dev;
    for (double v : iv) dev.push_back(std::fabs(v - ref));
    std::printf("%s_period_ms=%.6f\n", clock, period / 1e6);
    std::printf("%s_mean_interval_ms=%.6f\n", clock, mean / 1e6);
    if (nominal_ns) std::printf("%s_tempo_err_pct=%.5f\n", clock, (*nominal_ns / period - 1) * 100);
    std::printf("%s_sd_ms=%.4f\n", clock, std::sqrt(sq / static_cast<double>(iv.size())) / 1e6);
    std::printf("%s_p99_ms=%.4f\n", clock, Percentile(dev, 0.99) / 1e6);
    std::printf("%s_max_ms=%.4f\n", clock, Percentile(dev, 1.0) / 1e6);
    std::printf("%s_first_interval_ms=%.4f\n", clock, iv.front() / 1e6);
    std::printf("%s_min_interval_ms=%.4f\n%s_max_interval_ms=%.4f\n", clock,
                *std::min_element(iv.begin(), iv.end()) / 1e6, clock, *std::max_element(iv.begin(), iv.end()) / 1e6);
    // Each onset against a grid at the set interval from the first: a slip kept to the end
    // moves the last quarter against the first.
    if (nominal_ns && onsets.size() >= 8) {
      std::vector<double> head, tail;
      const std::size_t q = onsets.size() / 4;
      for (std::size_t i = 0; i < onsets.size(); ++i) {
        const double off = at[i] - static_cast<double>(i) * *nominal_ns;
        if (i < q) head.push_back(off);
        if (i >= onsets.size() - q) tail.push_back(off);
      }
      std::printf("%s_kept_ms=%.4f\n", clock, (Percentile(tail, 0.5) - Percentile(head, 0.5)) / 1e6);
    }
  };
  std::vector<double> heard_at;
  for (const double o : onsets) heard_at.push_back(time_of(o));
  describe("mono", [&](std::size_t i) { return heard_at[i] - heard_at[0]; });
  describe("sink", [&](std::size_t i) { return (onsets[i] - onsets[0]) * 1e9 / nominal_rate; });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "record")) {
    std::string device = "taktora.monitor";
    for (int i = 3; i + 1 < argc; ++i)
      if (!std::strcmp(argv[i], "--device")) device = argv[i + 1];
    const int rate = static_cast<int>(Arg(argc, argv, "--rate").value_or(44100));
    const int latency_ms = static_cast<int>(Arg(argc, argv, "--latency-ms").value_or(2));
    return Record(argv[2], device, rate, Arg(argc, argv, "--seconds").value_or(600), latency_ms);
  }
  if (argc >= 3 && !std::strcmp(argv[1], "analyse")) return Analyse(argv[2], argc, argv);
  std::fprintf(stderr, "usage: heard record DIR [options] | heard analyse DIR [options]\n");
  return 2;
}
