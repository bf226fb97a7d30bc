// Plays a click through PlaySound on an exact schedule and listens to the sound server's monitor
// with parec, both on the monotonic clock; prints how regular the clicks came out and how long
// after each call they were heard.
//
//   PULSE_SERVER=unix:/path/native sound_probe [--interval-ms 250] [--seconds 20] [--buffer FRAMES]
//       [--latency-us US] [--by-callback] [--monitor null.monitor] [--verbose] [--dump DIR]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "winapi/Kernel.h"
#include "winapi/SdlSound.h"
#include "winapi/Sound.h"

// Passed to posix_spawnp below, so parec inherits this process's environment, PULSE_SERVER
// included, and talks to the same server.
extern char** environ;

namespace {

// Frames a second asked of parec. The quiet stretch before an onset and the window for mapping
// samples to time are both counted from it.
constexpr int kRecordRate = 48000;

// Nanoseconds. SleepUntil passes these values to CLOCK_MONOTONIC as absolute times, so the two
// must stay on one clock and in one unit.
std::int64_t Now() {
  std::int64_t t = 0;
  winapi::QueryPerformanceCounter(&t);
  return t;
}

// The deadline is absolute, so a wait cut short by a signal is simply taken up again without
// adding drift. clock_nanosleep returns its error rather than setting errno. A time already past
// returns at once.
void SleepUntil(std::int64_t t) {
  timespec ts{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// WAV fields are little-endian, so the low byte goes first: through Put32, 0x12345678 comes out as
// 78 56 34 12.
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
void PutTag(std::vector<std::uint8_t>& v, const char* t) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(t[i]));
}

// 48 kHz mono float: a decaying tone at full height from its first sample, so the onset is sharp.
std::vector<std::uint8_t> ClickWav() {
  const int frames = 480;
  std::vector<std::uint8_t> data;
  for (int i = 0; i < frames; ++i) {
    const double t = i / 48000.0;
    // The cosine starts at its peak, so the first sample is 0.8, well over the 0.1 the onset
    // search looks for. After 10 ms the decay has brought the tone below 0.01, which that search
    // counts as silence.
    float x = static_cast<float>(0.8 * std::cos(2 * M_PI * 1500 * t) * std::exp(-t / 0.002));
    std::uint32_t u;
    std::memcpy(&u, &x, 4);
    Put32(data, u);
  }
  std::vector<std::uint8_t> w;
  PutTag(w, "RIFF");
  // The RIFF size leaves out its own 8 byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36. With 480 frames of 4 bytes the field holds 36 + 1920 = 1956.
  Put32(w, static_cast<std::uint32_t>(36 + data.size()));
  PutTag(w, "WAVE");
  PutTag(w, "fmt ");
  Put32(w, 16);
  // Format 3 is IEEE float. The byte rate, the block size of 4 and the 32 bits below must agree
  // with it and with the single channel.
  Put16(w, 3);
  Put16(w, 1);
  Put32(w, 48000);
  Put32(w, 48000 * 4);
  Put16(w, 4);
  Put16(w, 32);
  PutTag(w, "data");
  Put32(w, static_cast<std::uint32_t>(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

struct Read {
  std::int64_t time;
  std::int64_t samples;  // total after this read
};

// Runs parec as a child and collects its output on a thread of its own. The thread alone writes
// samples and reads while it runs; main looks at them only after Stop has joined it, so there is
// no lock.
struct Recorder {
  pid_t pid = -1;
  int fd = -1;
  std::thread thread;
  std::vector<float> samples;
  std::vector<Read> reads;

  bool Start(const std::string& monitor) {
    int p[2];
    if (pipe(p) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    std::string dev = "--device=" + monitor;
    std::string rate = "--rate=" + std::to_string(kRecordRate);
    const char* argv[] = {"parec", dev.c_str(), "--latency-msec=2", "--format=float32le",
                          rate.c_str(), "--channels=1", "--raw", nullptr};
    const int rc = posix_spawnp(&pid, "parec", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The child holds its own copy of the write end. If ours stayed open, read would never see the
    // end of the stream after parec exits, and the join in Stop would hang.
    close(p[1]);
    if (rc != 0) {
      close(p[0]);
      return false;
    }
    fd = p[0];
    // Room for two minutes of sound, so that in runs up to that length the reading thread isn't
    // held up by moving a growing vector, which would make its time stamps late.
    samples.reserve(static_cast<std::size_t>(kRecordRate) * 120);
    reads.reserve(200000);
    thread = std::thread([this] {
      std::vector<char> buf(1 << 16);
      std::size_t carry = 0;
      char partial[4];
      for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        // Stamped before the bytes are unpacked, so the time spent on that doesn't count as lag.
        const std::int64_t t = Now();
        std::size_t i = 0;
        while (i < static_cast<std::size_t>(n)) {
          // A read from a pipe may end inside a float. The odd bytes wait in partial for the next
          // read: 10 bytes give 2 samples and carry 2 over.
          partial[carry++] = buf[i++];
          if (carry == 4) {
            float x;
            std::memcpy(&x, partial, 4);
            samples.push_back(x);
            carry = 0;
          }
        }
        reads.push_back({t, static_cast<std::int64_t>(samples.size())});
      }
    });
    return true;
  }
  void Stop() {
    if (pid > 0) {
      // The order matters: ending parec closes the last write end, the thread then drains what is
      // left in the pipe and gets 0 from read, and only after the join may fd be closed.
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
};

struct Line {
  double a = 0, b = 0;  // y = a + b * x
};
// Least squares. The means are taken off first, which keeps the sums small for sample counts in
// the millions. x needs at least two different values, or sxx is 0 and the slope isn't finite.
Line Fit(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= x.size();
  my /= y.size();
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
  Line l;
  l.b = sxy / sxx;
  l.a = my - l.b * mx;
  return l;
}

struct Stats {
  double mean = 0, sd = 0, p99 = 0, max = 0, min = 0;
};
// p99 and max of the absolute deviation from the mean.
Stats Describe(const std::vector<double>& v) {
  Stats s;
  if (v.empty()) return s;
  for (double x : v) s.mean += x;
  s.mean /= v.size();
  std::vector<double> dev;
  for (double x : v) s.sd += (x - s.mean) * (x - s.mean), dev.push_back(std::abs(x - s.mean));
  s.sd = std::sqrt(s.sd / v.size());
  std::sort(dev.begin(), dev.end());
  // Nearest rank, counted from 1 and then turned into an index. With fewer than 100 values it is
  // the last one: for 79 intervals, ceil(78.21) - 1 = 78, so p99 equals max.
  s.p99 = dev[std::min(dev.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * dev.size())) - 1)];
  s.max = dev.back();
  s.min = *std::min_element(v.begin(), v.end());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double interval_ms = 250, seconds = 20;
  int buffer = 0;  // the output's own choice
  long latency_us = 0;
  bool by_time = true;
  bool verbose = false;
  std::string dump;
  std::string monitor = "null.monitor";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it. With none left it gives an empty string,
    // which the number options read as 0.
    auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--interval-ms") interval_ms = std::atof(next());
    else if (a == "--seconds") seconds = std::atof(next());
    else if (a == "--buffer") buffer = std::atoi(next());
    else if (a == "--latency-us") latency_us = std::atol(next());
    else if (a == "--by-callback") by_time = false;
    else if (a == "--monitor") monitor = next();
    else if (a == "--verbose") verbose = true;
    else if (a == "--dump") dump = next();
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }

  // Started before the output opens, so the recording already runs when the first click sounds.
  Recorder rec;
  if (!rec.Start(monitor)) {
    std::fprintf(stderr, "cannot start parec\n");
    return 1;
  }
  winapi::SdlSoundOutput::Options opt;
  if (buffer > 0) opt.buffer_frames = buffer;
  opt.latency_ns = latency_us * 1000;
  opt.place_by_time = by_time;
  auto owned = std::make_unique<winapi::SdlSoundOutput>(opt);
  // The sound layer takes ownership below; this pointer is for the calls made before the output is
  // given up with SetSoundOutput(nullptr).
  winapi::SdlSoundOutput* out = owned.get();
  winapi::SetSoundOutput(std::move(owned));
  if (!out->IsOpen()) {
    std::fprintf(stderr, "no audio device\n");
    rec.Stop();
    return 1;
  }
  std::printf("driver %s, %d Hz x %d, buffer %d frames, latency %.3f ms, placing %s\n", out->Driver().c_str(),
              out->Format().rate, out->Format().channels, out->BufferFrames(), out->LatencyNs() / 1e6,
              by_time ? "by call time" : "at the next callback");

  const auto click = ClickWav();
  const std::int64_t period = static_cast<std::int64_t>(interval_ms * 1e6);
  const int beats = static_cast<int>(seconds * 1000 / interval_ms);
  std::vector<std::int64_t> calls;
  std::int64_t due = Now() + 1'500'000'000;  // let the fit and the recorder settle
  // Each due time is the last plus a whole number of nanoseconds, not the time now plus the
  // period, so a late beat doesn't push back those after it. 20 s at 250 ms makes 80 beats.
  for (int i = 0; i < beats; ++i, due += period) {
    // Sleeps to 1 ms before the beat and spins through the rest, so that a wake-up up to 1 ms late
    // doesn't shift the call.
    SleepUntil(due - 1'000'000);
    while (Now() < due) {
    }
    winapi::PlaySound(nullptr, 0, winapi::SND_SYNC);
    winapi::PlaySound(click.data(), click.size(), winapi::SND_MEMORY | winapi::SND_ASYNC);
    // The scheduled time, not the time of the call, so the delays worked out below also include
    // the end of the spin and the stop call.
    calls.push_back(due);
  }
  // Leaves the last click time to be played and to come through parec before the output and the
  // recorder are shut down.
  SleepUntil(Now() + 500'000'000);
  const auto placements = out->TakePlacements();
  const winapi::ClockFit fit = out->Fit();
  winapi::SetSoundOutput(nullptr);
  rec.Stop();

  // The recorder's clock: each read is stamped when parec handed the data over, which lags the
  // sink by a varying amount, and the sink's clock wanders a little against ours. A line through
  // the reads of the second around each onset maps its sample to our clock.
  const auto& reads = rec.reads;
  if (reads.size() < 100) {
    std::fprintf(stderr, "recorder gave too little (%zu reads)\n", reads.size());
    return 1;
  }
  std::vector<double> rx, ry;
  for (const Read& r : reads) {
    rx.push_back(static_cast<double>(r.samples));
    // Times count from the first call, which keeps the fitted numbers small; sample_time adds it
    // back. Reads from before that call are negative.
    ry.push_back(static_cast<double>(r.time - calls.front()));
  }
  const Line rl = Fit(rx, ry);  // over the whole run: the sink's mean rate
  auto sample_time = [&](double s) {
    // Takes the reads within a second's worth of samples on either side: for sample 96000, those
    // with totals from 48000 to 144000. The binary search relies on the totals never falling. With
    // fewer than 50 reads there, the line over the whole run serves instead.
    const auto lo = std::lower_bound(rx.begin(), rx.end(), s - kRecordRate) - rx.begin();
    const auto hi = std::upper_bound(rx.begin(), rx.end(), s + kRecordRate) - rx.begin();
    if (hi - lo < 50) return rl.a + rl.b * s + static_cast<double>(calls.front());
    const Line l = Fit(std::vector<double>(rx.begin() + lo, rx.begin() + hi),
                       std::vector<double>(ry.begin() + lo, ry.begin() + hi));
    return l.a + l.b * s + static_cast<double>(calls.front());
  };
  std::vector<double> res;
  for (std::size_t i = 0; i < rx.size(); ++i) res.push_back(ry[i] - (rl.a + rl.b * rx[i]));
  std::sort(res.begin(), res.end());
  const double envelope = res[res.size() / 100];  // 1st percentile: the least delayed reads

  std::vector<double> onsets;
  const auto& x = rec.samples;
  const std::size_t quiet = kRecordRate / 500;  // 2 ms of silence before an onset
  std::size_t last = 0;
  for (std::size_t i = quiet; i < x.size(); ++i) {
    if (std::abs(x[i]) < 0.1f) continue;
    bool silent = true;
    for (std::size_t k = i - quiet; k < i && silent; ++k) silent = std::abs(x[k]) < 0.01f;
    // Later peaks of the same click fail the silence test, and the distance test drops anything
    // within half an interval of the last onset: at 250 ms that is 48000 * 250 / 2000 = 6000
    // samples, or 125 ms.
    if (silent && (onsets.empty() || i - last > kRecordRate * interval_ms / 2000)) {
      onsets.push_back(static_cast<double>(i));
      last = i;
    }
  }

  // Written before the count check, so a run whose clicks don't match can still be looked into. In
  // beats.txt, -1 fills in for an onset or placement that isn't there.
  if (!dump.empty()) {
    if (FILE* f = std::fopen((dump + "/reads.txt").c_str(), "w")) {
      for (const Read& r : rec.reads) std::fprintf(f, "%lld %lld\n", static_cast<long long>(r.time), static_cast<long long>(r.samples));
      std::fclose(f);
    }
    if (FILE* f = std::fopen((dump + "/beats.txt").c_str(), "w")) {
      for (std::size_t i = 0; i < calls.size(); ++i)
        std::fprintf(f, "%lld %.0f %lld %.2f\n", static_cast<long long>(calls[i]), i < onsets.size() ? onsets[i] : -1.0,
                     i < placements.size() ? static_cast<long long>(placements[i].frame) : -1LL,
                     i < placements.size() ? placements[i].target : -1.0);
      std::fclose(f);
    }
  }
  // The slope is in ns per sample, so its inverse is the rate: about 20833.3 ns gives 48000
  // frames/s.
  std::printf("recorder: %.3f frames/s, read lag spread (p1..p99) %.3f ms\n", 1e9 / rl.b,
              (res[res.size() * 99 / 100] - envelope) / 1e6);
  std::printf("layer's fit: %.3f frames/s, %d jumps of the stream seen\n", fit.frames_per_second, fit.jumps);
  std::printf("calls %zu, onsets heard %zu\n", calls.size(), onsets.size());
  // From here on, calls, onsets and placements are paired by index alone. One click missed or
  // heard twice would set each later pair off by one.
  if (onsets.size() != calls.size()) {
    std::printf("click count mismatch: no figures\n");
    return 1;
  }

  std::vector<double> intervals, delays, device_lag;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const double t = sample_time(onsets[i]);
    delays.push_back((t - static_cast<double>(calls[i])) / 1e6);
    // Kept as the deviation from the asked interval, in ms, so the mean printed below shows a
    // tempo error and the sd the jitter. The first onset has no interval: 80 onsets give 79.
    if (i) intervals.push_back((t - sample_time(onsets[i - 1])) / 1e6 - interval_ms);
  }
  int late = 0, unfitted = 0;
  for (std::size_t i = 0; i < placements.size() && i < onsets.size(); ++i) {
    late += placements[i].late;
    unfitted += std::isnan(placements[i].target);
    // A placement without an expected time is left out, since one NaN would spoil the mean and the
    // sd. If none has one, Describe returns zeros.
    if (!std::isnan(placements[i].frame_time)) device_lag.push_back((sample_time(onsets[i]) - placements[i].frame_time) / 1e6);
  }
  if (verbose) {
    std::printf("beat  delay_ms  placed-call_ms(fit)  frame-target  late\n");
    for (std::size_t i = 0; i < placements.size() && i < delays.size(); ++i) {
      const auto& p = placements[i];
      std::printf("%4zu  %8.3f  %8.3f  %8.2f  %d\n", i, delays[i],
                  (p.frame_time - static_cast<double>(p.call_time)) / 1e6,
                  static_cast<double>(p.frame) - p.target, p.late);
    }
  }
  const Stats is = Describe(intervals), ds = Describe(delays), ls = Describe(device_lag);
  std::printf("interval deviation (ms): sd %.4f  p99 %.4f  max %.4f  (mean %+.4f)\n", is.sd, is.p99, is.max, is.mean);
  std::printf("call-to-sound delay (ms): mean %.3f  sd %.4f  min %.3f  max %.3f   (%.3f ms of it is the"
              " recorder's least read lag)\n", ds.mean, ds.sd, ds.min, ds.mean + ds.max, envelope / 1e6);
  std::printf("heard minus when the layer expected its frame due (ms): mean %.3f  sd %.4f  max dev %.4f\n",
              ls.mean, ls.sd, ls.max);
  std::printf("placements %zu: %d late, %d before the fit was ready\n", placements.size(), late, unfitted);
  return 0;
}
