// What the sound layer costs, without a device: the decode when a sound is loaded, the click call
// (PlaySound) for a small and a large sound once loaded, and the work of a server output per
// click and per request of the server.
//
//   sound_render_cost [--large-mb 50]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winapi/Kernel.h"
#include "audio/Sound.h"
#include "audio/Scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

// 16-bit stereo at 44.1 kHz (a format that needs converting), `bytes` of sample data.
std::vector<std::byte> Wav(std::size_t bytes) {
  bytes -= bytes % 4;
  std::vector<std::byte> w;
  w.reserve(bytes + 44);
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<std::byte>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::byte>(t[i]));
  };
  tag("RIFF");
  put(static_cast<std::uint32_t>(36 + bytes), 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  tag("data");
  put(static_cast<std::uint32_t>(bytes), 4);
  for (std::size_t i = 0; i < bytes / 2; ++i)
    put(static_cast<std::uint16_t>(std::lround(12000 * std::sin(0.05 * static_cast<double>(i / 2)))), 2);
  return w;
}

// Takes the click and does nothing with it, so the call's own cost shows.
class Nowhere : public audio::SoundOutput {
 public:
  audio::ClipFormat Format() const override { return {48000, 2}; }
  bool Play(std::span<const std::byte>, std::shared_ptr<const audio::Clip> clip, std::int64_t) override {
    return clip != nullptr;
  }
  void Stop() override {}
};

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void ClickCall(const char* name, const std::vector<std::byte>& image) {
  const auto t0 = Clock::now();
  audio::PrepareSound(image.data(), image.size());
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::vector<double> us;
  for (int i = 0; i < 20000; ++i) {
    const auto a = Clock::now();
    audio::PlaySound(nullptr, 0, audio::SND_SYNC);
    audio::PlaySound(image.data(), image.size(), audio::SND_MEMORY | audio::SND_ASYNC);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
  }
  std::printf("%-8s %10zu bytes: decode when loaded %8.1f ms; stop + click call median %6.2f us, p99 %6.2f us, "
              "max %7.2f us\n",
              name, image.size(), load_ms, Quantile(us, 0.5), Quantile(us, 0.99), Quantile(us, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  double large_mb = 50;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--large-mb")) large_mb = std::atof(argv[i + 1]);

  audio::SetSoundOutput(std::make_unique<Nowhere>());
  ClickCall("50 KB", Wav(50'000));
  ClickCall("large", Wav(static_cast<std::size_t>(large_mb * 1e6)));
  audio::PrepareSound(nullptr, 0);

  // A server output's share: placing a click and rendering the queue after it (100 ms), and
  // answering a request of the server (47 ms).
  audio::Scheduler::Options o;
  o.format = {48000, 2};
  o.latency_ns = 10'000'000;
  audio::Scheduler s(o, nullptr);
  auto clip = std::make_shared<audio::Clip>();
  clip->format = o.format;
  clip->samples.assign(2 * 4800, 0.5f);
  std::vector<float> buf(2 * 4800);
  // The server reads in step with the clock, 100 ms behind what was sent.
  std::int64_t t = 1'000'000'000;
  s.Next(4800, buf.data());
  std::vector<double> play_us, next_us;
  audio::Scheduler::Released released;
  for (int i = 0; i < 20000; ++i) {
    s.Report(t, static_cast<double>(s.Rendered() - 4800), 0);
    auto a = Clock::now();
    const auto change = s.Play(clip, t, t, &released, nullptr);
    if (!change.Empty()) s.Render({change.from, s.Rendered()}, buf.data());
    play_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    released.clear();
    a = Clock::now();
    s.Next(2256, buf.data());
    next_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    t += 47'000'000;
  }
  std::printf("server output: place a click and render the queue after it: median %.2f us, p99 %.2f us; "
              "render a request of 47 ms: median %.2f us, p99 %.2f us\n",
              Quantile(play_us, 0.5), Quantile(play_us, 0.99), Quantile(next_us, 0.5), Quantile(next_us, 0.99));
  audio::SetSoundOutput(nullptr);
  return 0;
}
