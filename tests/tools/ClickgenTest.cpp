/*
 * Runs the click generator as a separate process and checks the three WAV files it writes: their
 * structure, level, attack, fade, pitch and decoding by SDL. The suite set-up generates them once
 * into a temporary folder and keeps bytes and samples in static members that the tests read. Later
 * tests run the tool again for repeatability and for its exit codes, working in the same folder
 * but leaving those three files alone.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kNames[] = {"Click1.wav", "Click2.wav", "Click3.wav"};
constexpr int kRate = 48000;
// The size of the most negative 16-bit sample, taken as 0 dB.
constexpr double kFullScale = 32768.0;

std::string ReadBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number of up to four bytes, from the highest byte down: 80 BB 00 00 gives
// 0xBB80, or 48000. The cast keeps bytes above 127 from sign-extending. The caller checks that the
// range lies inside the string.
std::uint32_t LE(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

struct Wave {
  std::vector<std::int16_t> samples;
};

// Walks the RIFF chunks the way a strict reader would; any fault fails the calling test.
void ParseWave(const std::string& b, Wave& out) {
  // A failed ASSERT returns from this function only, and needs it to return void; the caller goes
  // on. Samples are appended, so the Wave passed in has to be empty.
  ASSERT_GE(b.size(), 12u);
  ASSERT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out the tag and the size field itself, eight bytes.
  ASSERT_EQ(LE(b, 4, 4), b.size() - 8) << "RIFF size";
  ASSERT_EQ(b.substr(8, 4), "WAVE");
  bool have_fmt = false, have_data = false;
  std::size_t at = 12;
  while (at < b.size()) {
    ASSERT_LE(at + 8, b.size()) << "truncated chunk header";
    const std::string id = b.substr(at, 4);
    const std::uint32_t size = LE(b, at + 4, 4);
    const std::size_t body = at + 8;
    ASSERT_LE(body + size, b.size()) << "chunk " << id << " runs past the end";
    if (id == "fmt ") {
      ASSERT_EQ(size, 16u);
      EXPECT_EQ(LE(b, body, 2), 1u) << "PCM";
      EXPECT_EQ(LE(b, body + 2, 2), 1u) << "channels";
      EXPECT_EQ(LE(b, body + 4, 4), static_cast<std::uint32_t>(kRate));
      EXPECT_EQ(LE(b, body + 8, 4), static_cast<std::uint32_t>(kRate * 2)) << "bytes per second";
      EXPECT_EQ(LE(b, body + 12, 2), 2u) << "block align";
      EXPECT_EQ(LE(b, body + 14, 2), 16u) << "bits";
      have_fmt = true;
    } else if (id == "data") {
      ASSERT_TRUE(have_fmt) << "data before fmt";
      ASSERT_EQ(size % 2, 0u);
      for (std::size_t i = 0; i < size; i += 2) {
        // The cast brings back the sign: 0xFFFF becomes -1.
        out.samples.push_back(static_cast<std::int16_t>(LE(b, body + i, 2)));
      }
      have_data = true;
    }
    // Chunks start at even offsets, and the pad byte is not part of the size: a body of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at = body + size + (size & 1);
  }
  EXPECT_EQ(at, b.size());
  EXPECT_TRUE(have_fmt);
  EXPECT_TRUE(have_data);
}

// The arguments pass through a shell, so paths go through Quoted() first. A run that did not exit
// normally gives -1, which differs from success.
int RunClickgen(const std::string& args) {
  const std::string cmd = std::string("\"") + CLICKGEN_PATH + "\" " + args + " 2>/dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

fs::path MakeTempDir() {
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change. On failure
  // the path returned is empty, which the suite set-up checks.
  std::string tmpl = (fs::temp_directory_path() / "clickgen-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  return tmpl;
}

// Strongest frequency of the clip, by a direct DFT on a 10 Hz grid.
double DominantHz(const std::vector<std::int16_t>& s) {
  double best_hz = 0.0, best_power = -1.0;
  for (double hz = 50.0; hz <= 16000.0; hz += 10.0) {
    // One step turns the phase by one sample at this frequency, so the inner loop multiplies and
    // needs no sine or cosine per sample. The grid ends at 16000 Hz, below the 24000 Hz limit of
    // the sample rate.
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    std::complex<double> rot = 1.0, acc = 0.0;
    for (std::int16_t v : s) {
      acc += static_cast<double>(v) * rot;
      rot *= step;
    }
    if (std::norm(acc) > best_power) {
      best_power = std::norm(acc);
      best_hz = hz;
    }
  }
  return best_hz;
}

class Clickgen : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(RunClickgen(Quoted(dir_)), 0);
    for (int i = 0; i < 3; ++i) {
      bytes_[i] = ReadBytes(dir_ / kNames[i]);
      ParseWave(bytes_[i], waves_[i]);
    }
  }
  static void TearDownTestSuite() {
    // With an error code remove_all reports a failure without throwing, so a failed clean-up does
    // not disturb the results.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Static because GoogleTest builds a new fixture object for each test, while the files are
  // generated once.
  static inline fs::path dir_;
  static inline std::string bytes_[3];
  static inline Wave waves_[3];
};

TEST_F(Clickgen, WritesThreeShortCanonicalWaves) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kNames[i]);
    // Parsed again into a fresh Wave, so that a format fault is reported under this test and file
    // name as well.
    Wave w;
    ParseWave(bytes_[i], w);
    // 12 bytes of RIFF header, 8 + 16 for fmt and 8 for the data header make 44. Any further chunk
    // would break the sum.
    EXPECT_EQ(bytes_[i].size(), 44 + 2 * w.samples.size()) << "header beyond the two chunks";
    const double ms = 1000.0 * w.samples.size() / kRate;
    EXPECT_GE(ms, 10.0);
    EXPECT_LE(ms, 100.0);
  }
}

// The program hands the file to SDL: it must decode to the same samples.
TEST_F(Clickgen, SdlDecodesTheSameSamples) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kNames[i]);
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    // SDL reads straight from the string, which outlives the call. The 1 passed to SDL_LoadWAV_RW
    // makes it close the stream, also on failure.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes_[i].data(), static_cast<int>(bytes_[i].size()));
    ASSERT_NE(SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len), nullptr) << SDL_GetError();
    EXPECT_EQ(spec.freq, kRate);
    EXPECT_EQ(spec.format, AUDIO_S16LSB);
    EXPECT_EQ(spec.channels, 1);
    // len counts bytes, two to a sample. The raw copy below matches the parsed samples on a
    // little-endian machine, as the format is S16LSB.
    std::vector<std::int16_t> decoded(len / 2);
    std::copy_n(buf, len, reinterpret_cast<Uint8*>(decoded.data()));
    SDL_FreeWAV(buf);
    EXPECT_EQ(decoded, waves_[i].samples);
  }
}

TEST_F(Clickgen, SoundsFromTheFirstSampleAndEndsSilent) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kNames[i]);
    const auto& s = waves_[i].samples;
    // Covers the indexing below: the first millisecond is 48 samples and the faded tail 24, so the
    // subtraction from size() cannot wrap.
    ASSERT_GT(s.size(), 96u);
    int peak = 0;
    for (std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    int first_ms_peak = 0;
    for (int k = 0; k < kRate / 1000; ++k) first_ms_peak = std::max(first_ms_peak, std::abs(static_cast<int>(s[k])));
    EXPECT_GE(std::abs(s[0]), 0.1 * peak) << "first sample nearly silent";
    EXPECT_GE(std::max(std::abs(s[0]), std::abs(s[1])), 0.5 * peak) << "attack slower than two samples";
    EXPECT_GE(first_ms_peak, 0.9 * peak);
    EXPECT_EQ(s.back(), 0);
    for (std::size_t k = s.size() - kRate / 2000; k < s.size(); ++k) {
      EXPECT_LE(std::abs(s[k]), 0.01 * peak) << "tail not faded at sample " << k;
    }
  }
}

TEST_F(Clickgen, HeadroomAndNoDcOffset) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kNames[i]);
    const auto& s = waves_[i].samples;
    double sum = 0.0;
    int peak = 0;
    for (std::int16_t v : s) {
      sum += v;
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    // The limits allow a peak between about 20675 and 26028 out of 32768.
    const double peak_db = 20.0 * std::log10(peak / kFullScale);
    EXPECT_GT(peak_db, -4.0);
    EXPECT_LT(peak_db, -2.0);
    EXPECT_LT(std::abs(sum / s.size()), 4.0) << "mean in LSBs";
  }
}

TEST_F(Clickgen, ThreeClearlyDifferentPitches) {
  double hz[3];
  for (int i = 0; i < 3; ++i) hz[i] = DominantHz(waves_[i].samples);
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      // Larger over smaller, so the order of the files does not matter: 1000 and 1250 Hz just
      // pass.
      const double ratio = std::max(hz[i], hz[j]) / std::min(hz[i], hz[j]);
      EXPECT_GE(ratio, 1.25) << kNames[i] << " at " << hz[i] << " Hz, " << kNames[j] << " at " << hz[j] << " Hz";
    }
  }
}

TEST_F(Clickgen, SecondRunGivesIdenticalFiles) {
  // Two missing levels, so the tool has to create parents too. The folder lies inside dir_ and
  // goes with it at tear-down.
  const fs::path again = dir_ / "again" / "nested";
  ASSERT_EQ(RunClickgen(Quoted(again)), 0) << "output folder is created when missing";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(again / kNames[i]), bytes_[i]) << kNames[i];
}

// The build must have put the same clicks beside the program.
TEST_F(Clickgen, BuildPlacedClicksBesideProgram) {
  for (int i = 0; i < 3; ++i) {
    const fs::path p = fs::path(TAKTORA_BIN_DIR) / kNames[i];
    ASSERT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(ReadBytes(p), bytes_[i]) << p;
  }
}

TEST_F(Clickgen, FailsOnBadCommandLine) {
  EXPECT_NE(RunClickgen(""), 0) << "no folder";
  EXPECT_NE(RunClickgen(Quoted(dir_) + " extra"), 0) << "two arguments";
  const fs::path file = dir_ / "plain-file";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // tool runs.
  std::ofstream(file) << "x";
  EXPECT_NE(RunClickgen(Quoted(file)), 0) << "folder is a file";
  EXPECT_NE(RunClickgen(Quoted(file / "below")), 0) << "folder below a file";
}

}  // namespace
