// Writes the three default click sounds into the folder named on the command line.
// Each click is a few decaying sine partials: 16-bit PCM, mono, 48000 Hz, loud from the
// first sample (a click that starts with silence sounds late), no DC, peak about -3 dBFS,
// and silent at its last sample so that nothing pops when it stops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPeak = 0.708 * 32767.0;  // -3 dBFS
constexpr double kFadeMs = 5.0;

struct Partial {
  double hz;
  double amp;
  double decay_ms;  // time constant of the exponential envelope
};

struct Click {
  const char* file;
  double length_ms;
  std::vector<Partial> partials;
};

// High woodblock tick, lower knock, bright metallic tick: the partials are inharmonic, as
// they are in struck wood and metal.
const std::vector<Click>& Clicks() {
  static const std::vector<Click> clicks = {
      {"Click1.wav", 45.0, {{1850, 1.0, 7.0}, {3020, 0.45, 4.0}, {5350, 0.2, 2.5}}},
      {"Click2.wav", 70.0, {{620, 1.0, 10.0}, {1180, 0.5, 6.0}, {1790, 0.25, 4.0}, {2650, 0.12, 2.5}}},
      {"Click3.wav", 55.0, {{3950, 1.0, 10.0}, {5430, 0.7, 8.0}, {7810, 0.5, 6.0}, {10240, 0.35, 5.0}}},
  };
  return clicks;
}

std::vector<std::int16_t> Render(const Click& click) {
  const int n = static_cast<int>(std::lround(click.length_ms * kRate / 1000.0));
  const int fade = static_cast<int>(std::lround(kFadeMs * kRate / 1000.0));
  std::vector<double> x(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    for (const Partial& p : click.partials) {
      v += p.amp * std::exp(-t * 1000.0 / p.decay_ms) * std::cos(2.0 * std::numbers::pi * p.hz * t);
    }
    // Half-height first sample: the attack is over by the second one.
    if (i == 0) v *= 0.5;
    // Raised-cosine fade over the tail, reaching exactly zero at the last sample.
    const int from_end = n - 1 - i;
    if (from_end < fade) v *= 0.5 - 0.5 * std::cos(std::numbers::pi * from_end / fade);
    x[i] = v;
  }
  // Take out the DC with a slow bump that is zero at both ends, so the first and last
  // samples keep their values.
  double sum_x = 0.0, sum_w = 0.0;
  std::vector<double> w(n);
  for (int i = 0; i < n; ++i) {
    const double s = std::sin(std::numbers::pi * i / (n - 1));
    w[i] = s * s;
    sum_x += x[i];
    sum_w += w[i];
  }
  double peak = 0.0;
  for (int i = 0; i < n; ++i) {
    x[i] -= sum_x / sum_w * w[i];
    peak = std::max(peak, std::abs(x[i]));
  }
  std::vector<std::int16_t> pcm(n);
  for (int i = 0; i < n; ++i) {
    pcm[i] = static_cast<std::int16_t>(std::lround(x[i] * kPeak / peak));
  }
  pcm.back() = 0;
  return pcm;
}

void PutLE(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Canonical 44-byte header: RIFF, a 16-byte PCM fmt chunk, then the data chunk.
std::string WaveImage(const std::vector<std::int16_t>& pcm) {
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  PutLE(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);          // PCM
  PutLE(out, 1, 2);          // mono
  PutLE(out, kRate, 4);
  PutLE(out, kRate * 2, 4);  // bytes per second
  PutLE(out, 2, 2);          // bytes per frame
  PutLE(out, 16, 2);         // bits per sample
  out += "data";
  PutLE(out, data_bytes, 4);
  for (std::int16_t s : pcm) PutLE(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clickgen <output folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "clickgen: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return 1;
  }
  for (const Click& click : Clicks()) {
    const std::filesystem::path path = dir / click.file;
    const std::string image = WaveImage(Render(click));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(image.data(), static_cast<std::streamsize>(image.size()));
    f.close();
    if (!f) {
      std::fprintf(stderr, "clickgen: cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  return 0;
}
