// The recorder's analysis on recordings made here: what it says of each click it finds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

// A decaying tone at hz from its first sample, as the clicks start, in 16-bit steps as the
// sink plays them: a tone at 1000 Hz passes through single samples of exact zero.
void AddClick(std::vector<float>& x, std::size_t at, double hz) {
  for (int i = 0; i < kRate / 25 && at + i < x.size(); ++i) {
    const double v = 0.7 * std::cos(2 * std::numbers::pi * hz * i / kRate) * std::exp(-i / (kRate * 0.008));
    x[at + i] = static_cast<float>(std::round(v * 32767) / 32767);
  }
}

// samples.f32 and reads.txt as `heard record` writes them, a read every 10 ms at the exact rate.
void WriteRecording(const fs::path& dir, const std::vector<float>& x) {
  std::ofstream(dir / "samples.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(float)));
  std::ofstream reads(dir / "reads.txt");
  for (std::size_t n = kRate / 100; n <= x.size(); n += kRate / 100)
    reads << 1'000'000'000LL + static_cast<long long>(n) * 1'000'000'000LL / kRate << " " << n << "\n";
}

// Each onset's pitch from `heard analyse DIR --list`.
std::vector<double> ListedPitches(const fs::path& dir) {
  const std::string command = std::string(HEARD_PATH) + " analyse " + dir.string() +
                              " --nominal-rate 48000 --interval-ns 500000000 --merge-ms 120 --list";
  std::vector<double> pitches;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return pitches;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    double t = 0, sample = 0, hz = 0;
    if (std::sscanf(line, "onset=%lf %lf %lf", &t, &sample, &hz) == 3) pitches.push_back(hz);
  }
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
  return pitches;
}

// Each click is heard as its own sound; also where a slip of the stream played silence in the
// middle of it (the slip is counted as a torn click), which must not read as a lower sound.
class HeardList : public filetest::ScratchDirTest {};

TEST_F(HeardList, EachClickKeepsItsPitchAlsoWhenTornBySilence) {
  for (const double hz : {625.0, 1000.0, 1875.0, 4800.0}) {
    for (const bool torn : {false, true}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz" << (torn ? ", the fourth click torn" : ""));
      std::vector<float> x(static_cast<std::size_t>(kRate) * 3, 0.0f);
      for (int k = 0; k < 5; ++k) AddClick(x, static_cast<std::size_t>(kRate / 4 + k * kRate / 2), hz);
      if (torn) {
        // 2 ms of it, then 5 ms of silence.
        const auto at = static_cast<long>(kRate / 4 + 3 * kRate / 2);
        std::fill(x.begin() + at + kRate / 500, x.begin() + at + kRate * 7 / 1000, 0.0f);
      }
      WriteRecording(dir_, x);
      const std::vector<double> pitches = ListedPitches(dir_);
      ASSERT_EQ(pitches.size(), 5u);
      for (double heard : pitches) EXPECT_NEAR(heard, hz, hz * 0.1);
    }
  }
}

}  // namespace
