// What the sound layer costs per beat and per audio callback, without a device: the decode of a
// click on a cache miss, the compare on a hit, and the callback's render with its clock fit.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "winapi/ClickMixer.h"
#include "winapi/WavClip.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::byte> Click(int rate, int frames) {
  std::vector<std::byte> w;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<std::byte>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::byte>(t[i]));
  };
  tag("RIFF");
  put(36 + 2 * frames, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(2 * frames, 4);
  for (int i = 0; i < frames; ++i) put(static_cast<std::uint16_t>(std::lround(20000 * std::exp(-i / 100.0))), 2);
  return w;
}

template <typename F>
double NanosPerCall(int n, F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

}  // namespace

int main() {
  const winapi::ClipFormat out{48000, 2};
  for (int rate : {48000, 44100}) {
    const auto image = Click(rate, rate / 20);  // 50 ms
    const double decode = NanosPerCall(200, [&] { winapi::DecodeWav(image, out); });
    winapi::ClipCache cache(out);
    cache.Get(image);
    auto copy = image;
    const double hit = NanosPerCall(20000, [&] { cache.Get(copy); });
    std::printf("50 ms click at %d Hz: decode and convert %.1f us, cache hit %.2f us\n", rate, decode / 1e3,
                hit / 1e3);
  }

  winapi::ClickMixer::Options o;
  o.format = out;
  o.latency_ns = 8'800'000;
  o.clock.nominal_rate = 48000;
  winapi::ClickMixer mixer(o);
  const std::size_t frames = 384;
  std::vector<float> buf(frames * 2);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> jitter(0, 2e6);
  std::int64_t t = 1'000'000'000'000;
  std::int64_t rendered = 0;
  auto next_time = [&] {
    rendered += frames;
    return t + static_cast<std::int64_t>(static_cast<double>(rendered) * 1e9 / 48010.0 + jitter(rng));
  };
  // Ten seconds of callbacks first, so the fit runs over its full window.
  for (int i = 0; i < 1300; ++i) mixer.Render(buf.data(), frames, next_time());
  auto clip = winapi::DecodeWav(Click(48000, 2400), out);
  std::vector<double> each;
  std::int64_t now = 0;
  for (int i = 0; i < 5000; ++i) {
    if (i % 30 == 0) mixer.Start(clip, now + 1'000'000);  // a beat every quarter second
    now = next_time();
    const auto t0 = Clock::now();
    mixer.Render(buf.data(), frames, now);
    each.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(each.begin(), each.end());
  double sum = 0;
  for (double x : each) sum += x;
  std::printf("%d jumps seen (should be 0)\n", mixer.Fit().jumps);
  std::printf("render of %zu frames with a full fit: mean %.2f us, median %.2f us, p99 %.2f us, max %.2f us"
              " (the buffer lasts %.0f us)\n",
              frames, sum / each.size(), each[each.size() / 2], each[each.size() * 99 / 100], each.back(),
              frames / 48.0 * 1000);
  return 0;
}
