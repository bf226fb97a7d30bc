#include "audio/WavDecode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace audio {

namespace {

using Bytes = std::span<const std::byte>;

constexpr std::uint16_t kPcm = 0x0001;
constexpr std::uint16_t kMsAdpcm = 0x0002;
constexpr std::uint16_t kFloat = 0x0003;
constexpr std::uint16_t kALaw = 0x0006;
constexpr std::uint16_t kMuLaw = 0x0007;
constexpr std::uint16_t kImaAdpcm = 0x0011;
constexpr std::uint16_t kExtensible = 0xFFFE;

// SDL's loader gives up after this many chunks, so a file of empty chunks costs little.
constexpr int kMaxChunks = 10000;
// Of the format chunk only this much matters: the basic fields and 256 MS ADPCM coefficient pairs.
constexpr std::size_t kFmtBytesRead = 22 + 256 * 4;
// Float input kept within this, so that mixing and resampling cannot overflow.
constexpr float kMaxMagnitude = 1e30f;

// Bytes past the end read as zero, as the fields of a short format chunk do for SDL.
unsigned Byte(Bytes b, std::size_t at) { return at < b.size() ? std::to_integer<unsigned>(b[at]) : 0u; }
std::uint16_t Le16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(Byte(b, at) | Byte(b, at + 1) << 8); }
std::uint32_t Le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(b, at)) | static_cast<std::uint32_t>(Le16(b, at + 2)) << 16;
}
std::int16_t S16(Bytes b, std::size_t at) { return static_cast<std::int16_t>(Le16(b, at)); }
bool IsTag(Bytes b, std::size_t at, const char* four) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, four, 4) == 0;
}

struct Chunks {
  Bytes fmt;   // its first kFmtBytesRead bytes, or what the image holds of them
  Bytes data;  // what the image holds of it
};

// Walks the chunks as SDL does by default: the RIFF size bounds where a chunk may start (a zero
// size means 4 GiB), odd sizes are padded, the first fmt and data chunks count and the search
// stops once both are found; a chunk cut by the end of the image keeps what is there.
bool FindChunks(Bytes image, Chunks& c, std::string& why) {
  if (image.size() < 8) {
    why = "no RIFF header";
    return false;
  }
  std::uint64_t riff_end = 0;
  std::uint64_t at = 0;   // the current chunk's body
  std::uint64_t len = 0;  // and its stated size
  if (IsTag(image, 0, "RIFF")) {
    if (!IsTag(image, 8, "WAVE")) {
      why = "a RIFF file, but not a WAVE";
      return false;
    }
    const std::uint32_t riff = Le32(image, 4);
    riff_end = 8 + (riff ? riff : 0xFFFFFFFFull);
    at = 12;
  } else if (IsTag(image, 0, "WAVE")) {
    riff_end = 0xFFFFFFFFull;  // the chunks without the RIFF header around them
    at = 4;
  } else {
    why = "no RIFF/WAVE header";
    return false;
  }
  bool has_fmt = false;
  bool has_data = false;
  for (int count = 0; riff_end > at + len + (len & 1); ++count) {
    if (count >= kMaxChunks) {
      why = "too many chunks";
      return false;
    }
    const std::uint64_t head = at + len + (len & 1);
    if (head + 8 > image.size()) break;
    at = head + 8;
    len = Le32(image, head + 4);
    const Bytes body = image.subspan(at, std::min<std::uint64_t>(len, image.size() - at));
    if (IsTag(image, head, "fmt ") && !has_fmt) {
      if (has_data) {
        why = "format chunk after the data chunk";
        return false;
      }
      c.fmt = body.first(std::min(body.size(), kFmtBytesRead));
      has_fmt = true;
    } else if (IsTag(image, head, "data") && !has_data) {
      c.data = body;
      has_data = true;
    }
    if (has_fmt && has_data) return true;
  }
  why = has_fmt ? "no data chunk" : "no format chunk";
  return false;
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t encoding = 0;  // the tag, or for an extensible header the subformat's
  unsigned channels = 0;
  std::uint32_t rate = 0;
  unsigned block_align = 0;
  unsigned bits = 0;
  unsigned ext_size = 0;
  unsigned samples_per_block = 0;  // ADPCM; 0 until known
  Bytes fmt;
};

bool ReadFormat(const Chunks& c, Format& f, std::string& why) {
  const Bytes fmt = c.fmt;
  // Every encoding known needs the bits per sample, the 16th byte.
  if (fmt.size() < 16) {
    why = "format chunk too small";
    return false;
  }
  f.fmt = fmt;
  f.tag = Le16(fmt, 0);
  f.encoding = f.tag;
  f.channels = Le16(fmt, 2);
  f.rate = Le32(fmt, 4);
  f.block_align = Le16(fmt, 12);
  f.bits = Le16(fmt, 14);
  if (fmt.size() >= 18) f.ext_size = Le16(fmt, 16);
  if (f.tag == kExtensible) {
    if (fmt.size() < 40 || f.ext_size < 22) {
      why = "extensible format header too small";
      return false;
    }
    // The valid bits per sample, which the loader takes as ADPCM's samples per block, as SDL does.
    f.samples_per_block = Le16(fmt, 18);
    // The subformat is the plain tag in Microsoft's base GUID; any other GUID is unknown.
    static constexpr std::uint8_t kBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const std::uint16_t sub = Le16(fmt, 24);
    const bool known = sub == kPcm || sub == kMsAdpcm || sub == kFloat || sub == kALaw || sub == kMuLaw ||
                       sub == kImaAdpcm;
    f.encoding = known && std::memcmp(fmt.data() + 26, kBase, sizeof kBase) == 0 ? sub : 0;
  }
  return true;
}

enum class Kind { kLinear, kLaw, kIma, kMsAdpcm };

struct Plan {
  Kind kind = Kind::kLinear;
  unsigned samples_per_block = 0;
  std::array<std::int16_t, 2 * 256> coef{};  // MS ADPCM's pairs
  unsigned coef_count = 0;
};

bool Fails(std::string& why, const char* what) {
  why = what;
  return false;
}

bool CheckMsAdpcm(const Format& f, Plan& p, std::string& why) {
  // Its nibble order makes more than two channels awkward, and nobody writes them.
  if (f.channels > 2) return Fails(why, "MS ADPCM with more than two channels");
  if (f.bits != 4) return Fails(why, "MS ADPCM needs 4 bits per sample");
  const unsigned head = 7 * f.channels;
  if (f.block_align < head) return Fails(why, "MS ADPCM block too small");
  if (f.tag == kExtensible) return Fails(why, "MS ADPCM in an extensible header");
  if (f.fmt.size() < 22) return Fails(why, "MS ADPCM format header too small");
  p.samples_per_block = Le16(f.fmt, 18);
  const unsigned count = std::min<unsigned>(Le16(f.fmt, 20), 256);  // the predictor is one byte
  if (f.fmt.size() < 22 + 4 * count || f.ext_size < 4 + 4 * count || count < 7)
    return Fails(why, "MS ADPCM coefficients missing");
  static constexpr std::int16_t kPreset[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  for (unsigned i = 0; i < 2 * count; ++i) {
    p.coef[i] = S16(f.fmt, 22 + 2 * i);
    if (i < 14 && p.coef[i] != kPreset[i]) return Fails(why, "MS ADPCM preset coefficients wrong");
  }
  p.coef_count = count;
  const unsigned fits = (f.block_align - head) * 8 / (4 * f.channels);
  if (p.samples_per_block == 0) p.samples_per_block = fits + 2;
  if (p.samples_per_block == 1 || fits < p.samples_per_block - 2)
    return Fails(why, "MS ADPCM samples per block do not fit the block");
  p.kind = Kind::kMsAdpcm;
  return true;
}

bool CheckIma(const Format& f, Plan& p, std::string& why) {
  if (f.bits != 4) return Fails(why, "IMA ADPCM other than 4 bits per sample");
  const unsigned head = 4 * f.channels;
  if (f.block_align < head || f.block_align % 4) return Fails(why, "IMA ADPCM block size wrong");
  p.samples_per_block = f.samples_per_block;
  if (f.tag != kExtensible && f.fmt.size() >= 20 && f.ext_size >= 2) p.samples_per_block = Le16(f.fmt, 18);
  const unsigned fits = (f.block_align - head) * 8 / (4 * f.channels);
  if (p.samples_per_block == 0) p.samples_per_block = fits + 1;
  if (fits < p.samples_per_block - 1) return Fails(why, "IMA ADPCM samples per block do not fit the block");
  p.kind = Kind::kIma;
  return true;
}

// What SDL's loader refuses, refused here too; besides, 64-bit float, and rates beyond the bound.
bool Check(const Format& f, const WavLimits& limits, Plan& p, std::string& why) {
  if (f.channels == 0) return Fails(why, "no channels");
  if (f.channels > 255) return Fails(why, "more than 255 channels");
  if (f.rate == 0 || f.rate > static_cast<std::uint32_t>(limits.max_source_rate)) return Fails(why, "rate out of range");
  if (f.bits == 0) return Fails(why, "no bits per sample");
  if (f.block_align == 0) return Fails(why, "block size zero");
  switch (f.encoding) {
    case kPcm:
    case kFloat: {
      const bool known = f.encoding == kPcm ? f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32
                                            : f.bits == 32 || f.bits == 64;
      if (!known) return Fails(why, "sample size not supported");
      if (f.block_align * 8 != f.channels * f.bits) return Fails(why, "block size does not match the samples");
      p.kind = Kind::kLinear;
      return true;
    }
    case kALaw:
    case kMuLaw:
      if (f.bits != 8) return Fails(why, "companded samples other than 8 bits");
      if (f.block_align != f.channels) return Fails(why, "block size does not match the samples");
      p.kind = Kind::kLaw;
      return true;
    case kMsAdpcm:
      return CheckMsAdpcm(f, p, why);
    case kImaAdpcm:
      return CheckIma(f, p, why);
    default:
      return Fails(why, "encoding not supported");
  }
}

float Finite(double x) {
  return std::isfinite(x) ? static_cast<float>(std::clamp(x, -double{kMaxMagnitude}, double{kMaxMagnitude})) : 0.0f;
}

// One sample of plain PCM or float, scaled as SDL scales it.
float Linear(Bytes d, std::size_t at, std::uint16_t encoding, unsigned bits) {
  switch (bits) {
    case 8:
      return static_cast<float>(Byte(d, at)) / 128.0f - 1.0f;
    case 16:
      return static_cast<float>(S16(d, at)) / 32768.0f;
    case 24: {
      const auto u = static_cast<std::uint32_t>(Le16(d, at)) << 8 | static_cast<std::uint32_t>(Byte(d, at + 2)) << 24;
      return static_cast<float>(static_cast<std::int32_t>(u) >> 8) / 8388608.0f;
    }
    case 32: {
      const std::uint32_t u = Le32(d, at);
      if (encoding == kPcm) return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u)) / 2147483648.0);
      float x;
      std::memcpy(&x, &u, sizeof x);
      return Finite(x);
    }
    default: {
      const std::uint64_t u = Le32(d, at) | static_cast<std::uint64_t>(Le32(d, at + 4)) << 32;
      double x;
      std::memcpy(&x, &u, sizeof x);
      return Finite(x);
    }
  }
}

// G.711, as 16-bit values.
std::int16_t ALaw(unsigned code) {
  const unsigned a = code ^ 0x55;
  const unsigned exponent = (a >> 4) & 7;
  int v = static_cast<int>((a & 0x0F) << 4) + 8;
  if (exponent > 0) v = (v + 0x100) << (exponent - 1);
  return static_cast<std::int16_t>(code & 0x80 ? v : -v);
}
std::int16_t MuLaw(unsigned code) {
  const unsigned u = ~code & 0xFF;
  const int v = (((static_cast<int>(u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
  return static_cast<std::int16_t>(u & 0x80 ? -v : v);
}

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

std::int16_t ImaStep(int& index, int last, unsigned nibble) {
  static constexpr std::uint16_t kSteps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
      31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
      130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
      544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
      2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
      9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static constexpr int kIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  // A step index out of range is taken as the nearest end, so a damaged header still decodes.
  index = std::clamp(index, 0, 88);
  const int step = kSteps[index];
  index += kIndexMoves[nibble & 7];
  // Shifts and adds, not a product: encoders and SDL drop these same bits.
  int delta = step >> 3;
  if (nibble & 4) delta += step;
  if (nibble & 2) delta += step >> 1;
  if (nibble & 1) delta += step >> 2;
  return Clamp16(last + (nibble & 8 ? -delta : delta));
}

// One IMA ADPCM block into frames * channels samples. False when the block is too short for them.
bool ImaBlock(Bytes block, unsigned channels, std::size_t frames, std::vector<std::int16_t>& out) {
  std::array<int, 256> index{};
  for (unsigned c = 0; c < channels; ++c) {
    out[c] = S16(block, 4 * c);
    index[c] = static_cast<std::int8_t>(Byte(block, 4 * c + 2));
  }
  // Each group holds 8 frames: four bytes per channel, low nibble first.
  const std::size_t group = 4 * static_cast<std::size_t>(channels);
  if (block.size() - group < (frames - 1 + 7) / 8 * group) return false;
  std::size_t at = group;
  for (std::size_t done = 1; done < frames;) {
    const std::size_t n = std::min<std::size_t>(frames - done, 8);
    for (unsigned c = 0; c < channels; ++c) {
      int last = out[(done - 1) * channels + c];
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned byte = Byte(block, at + i / 2);
        last = ImaStep(index[c], last, i & 1 ? byte >> 4 : byte & 0x0F);
        out[(done + i) * channels + c] = static_cast<std::int16_t>(last);
      }
      at += (n + 1) / 2;
    }
    done += n;
  }
  return true;
}

// One MS ADPCM block. False when a predictor is out of range or the block too short.
bool MsAdpcmBlock(Bytes block, unsigned channels, std::size_t frames, const Plan& p, std::vector<std::int16_t>& out) {
  static constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  int coef1[2] = {};
  int coef2[2] = {};
  int delta[2] = {};
  for (unsigned c = 0; c < channels; ++c) {
    const unsigned predictor = Byte(block, c);
    if (predictor >= p.coef_count) return false;
    coef1[c] = p.coef[2 * predictor];
    coef2[c] = p.coef[2 * predictor + 1];
    delta[c] = Le16(block, channels + 2 * c);
    // The header holds the second frame first.
    out[channels + c] = S16(block, 3 * channels + 2 * c);
    out[c] = S16(block, 5 * channels + 2 * c);
  }
  std::size_t at = 7 * static_cast<std::size_t>(channels);
  bool high = true;
  for (std::size_t i = 2; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      if (at >= block.size()) return false;
      const unsigned nibble = high ? Byte(block, at) >> 4 : Byte(block, at++) & 0x0F;
      high = !high;
      const int s1 = out[(i - 1) * channels + c];
      const int s2 = out[(i - 2) * channels + c];
      // Wider than int: two products of 16-bit values may pass 2^31.
      const auto predicted = static_cast<int>((std::int64_t{s1} * coef1[c] + std::int64_t{s2} * coef2[c]) / 256);
      out[i * channels + c] = Clamp16(predicted + delta[c] * (static_cast<int>(nibble) - (nibble & 8 ? 16 : 0)));
      delta[c] = std::clamp(delta[c] * kAdapt[nibble] / 256, 16, 65535);
    }
  }
  return true;
}

// The source's frames as float, its first `keep` channels of each (all, or the front pair of
// more than 8), no more than max_frames. Empty when nothing decodes.
std::vector<float> DecodeSource(const Format& f, const Plan& p, Bytes data, unsigned keep, std::size_t max_frames,
                                std::string& why) {
  std::vector<float> out;
  if (p.kind == Kind::kLinear || p.kind == Kind::kLaw) {
    const std::size_t frames = std::min(data.size() / f.block_align, max_frames);
    const std::size_t bytes = f.bits / 8;
    out.resize(frames * keep);
    for (std::size_t i = 0; i < frames; ++i) {
      for (unsigned c = 0; c < keep; ++c) {
        const std::size_t at = i * f.block_align + c * bytes;
        float& x = out[i * keep + c];
        if (p.kind == Kind::kLinear) {
          x = Linear(data, at, f.encoding, f.bits);
        } else {
          const unsigned code = Byte(data, at);
          x = static_cast<float>(f.encoding == kALaw ? ALaw(code) : MuLaw(code)) / 32768.0f;
        }
      }
    }
    return out;
  }
  // ADPCM: whole blocks only, as SDL decodes them by default; a block it cannot decode ends the
  // sound there, or for a bad MS ADPCM predictor refuses it, as SDL does.
  const std::size_t blocks = data.size() / f.block_align;
  const std::size_t per_block = p.samples_per_block;
  // Held only for an image that has a whole block, so its size follows from the image's.
  std::vector<std::int16_t> block(blocks > 0 ? per_block * f.channels : 0);
  out.reserve(std::min(blocks * per_block, max_frames) * keep);
  for (std::size_t b = 0; b < blocks && out.size() < max_frames * keep; ++b) {
    const Bytes bytes = data.subspan(b * f.block_align, f.block_align);
    if (p.kind == Kind::kIma) {
      if (!ImaBlock(bytes, f.channels, per_block, block)) break;
    } else if (!MsAdpcmBlock(bytes, f.channels, per_block, p, block)) {
      why = "MS ADPCM block damaged";
      return {};
    }
    const std::size_t n = std::min(per_block, max_frames - out.size() / keep);
    for (std::size_t i = 0; i < n; ++i)
      for (unsigned c = 0; c < keep; ++c) out.push_back(static_cast<float>(block[i * f.channels + c]) / 32768.0f);
  }
  return out;
}

// SDL 2's channel conversions, one gain per output and input channel that are joined:
// {from channels, to channels, output channel, input channel, gain}. Sorted by the first two.
struct Gain {
  std::uint8_t from;
  std::uint8_t to;
  std::uint8_t out;
  std::uint8_t in;
  float gain;
};
extern const Gain kGains[];
extern const std::size_t kGainCount;

std::vector<float> Mix(const std::vector<float>& in, unsigned from, unsigned to) {
  const std::size_t frames = in.size() / from;
  std::vector<float> out(frames * to, 0.0f);
  for (std::size_t g = 0; g < kGainCount; ++g) {
    const Gain& m = kGains[g];
    if (m.from != from || m.to != to) continue;
    for (std::size_t i = 0; i < frames; ++i) out[i * to + m.out] += in[i * from + m.in] * m.gain;
  }
  return out;
}

// SDL 2's resampler: band-limited interpolation (Julius O. Smith's) through a Kaiser-windowed
// sinc of 5 zero crossings on the source's sample spacing, whether up or down (so, like SDL, no
// lower cut-off when the rate falls), with silence before and after the clip. SDL's clicks, not
// a purer filter, are what this must sound like, so it keeps SDL's two quirks: the window is
// read one step late, and between two of the filter's steps it weighs by where the sample falls
// between two source frames rather than between the two steps.
constexpr int kZeroCrossings = 5;
constexpr int kStepsPerZero = 512;
constexpr int kFilterSize = kZeroCrossings * kStepsPerZero + 1;

struct Filter {
  std::array<float, kFilterSize> value{};
  std::array<float, kFilterSize> slope{};  // to the next step
};

double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; term > 1e-12 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

const Filter& SincFilter() {
  static const Filter filter = [] {
    Filter f;
    const double beta = 0.1102 * (80.0 - 8.7);  // 80 dB stop band
    const double pi = std::acos(-1.0);
    for (int i = 0; i < kFilterSize; ++i) {
      const double r = static_cast<double>(i - 1) / (kFilterSize - 1);  // one step late, as SDL's
      const double window = BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
      const double x = pi * i / kStepsPerZero;
      f.value[i] = static_cast<float>(i == 0 ? 1.0 : window * std::sin(x) / x);
    }
    for (int i = 0; i + 1 < kFilterSize; ++i) f.slope[i] = f.value[i + 1] - f.value[i];
    return f;
  }();
  return filter;
}

std::vector<float> Resample(const std::vector<float>& in, unsigned channels, std::uint64_t from, std::uint64_t to) {
  const Filter& h = SincFilter();
  const std::size_t frames = in.size() / channels;
  const std::size_t out_frames = static_cast<std::size_t>(frames * to / from);
  std::vector<float> out(out_frames * channels);
  std::array<float, 8> sum{};
  for (std::size_t i = 0; i < out_frames; ++i) {
    const std::uint64_t pos = i * from;
    const auto at = static_cast<std::ptrdiff_t>(pos / to);
    const std::uint64_t frac = pos % to;
    sum.fill(0.0f);
    // The wing before the sample (distance frac/to + j source frames) and the one after it.
    for (int wing = 0; wing < 2; ++wing) {
      const std::uint64_t steps = (wing == 0 ? frac : to - frac) * kStepsPerZero;
      const auto first = static_cast<int>(steps / to);
      const float between = static_cast<float>(frac) / static_cast<float>(to);
      const float part = wing == 0 ? between : 1.0f - between;
      for (int j = 0; first + j * kStepsPerZero < kFilterSize; ++j) {
        const int k = first + j * kStepsPerZero;
        const std::ptrdiff_t src = wing == 0 ? at - j : at + 1 + j;
        if (src < 0 || src >= static_cast<std::ptrdiff_t>(frames)) continue;
        const float weight = h.value[k] + part * h.slope[k];
        const float* x = &in[static_cast<std::size_t>(src) * channels];
        for (unsigned c = 0; c < channels; ++c) sum[c] += x[c] * weight;
      }
    }
    for (unsigned c = 0; c < channels; ++c) out[i * channels + c] = std::isfinite(sum[c]) ? sum[c] : 0.0f;
  }
  return out;
}

std::vector<float> Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return {};
}

}  // namespace

std::vector<float> DecodeWavSamples(std::span<const std::byte> image, WavTarget target, const WavLimits& limits,
                                    std::string* error) {
  if (target.rate <= 0 || target.rate > limits.max_source_rate || target.channels < 1 || target.channels > 8)
    return Fail(error, "unsupported output format");
  std::string why;
  Chunks chunks;
  Format f;
  Plan plan;
  if (!FindChunks(image, chunks, why) || !ReadFormat(chunks, f, why) || !Check(f, limits, plan, why))
    return Fail(error, "not a playable WAV image: " + why);

  const auto to = static_cast<unsigned>(target.channels);
  const unsigned keep = f.channels > 8 ? 2 : f.channels;  // beyond 8, the front pair, which WAV puts first
  // Source frames that convert to no more than the frames kept, and fit the working memory.
  const std::uint64_t kept = std::min<std::uint64_t>(limits.max_frames, std::uint64_t{1} << 40);  // no overflow below
  std::size_t max_frames = static_cast<std::size_t>(kept * f.rate / static_cast<std::uint64_t>(target.rate));
  max_frames = std::min(max_frames, limits.max_work_bytes / (sizeof(float) * std::max(keep, to)));
  // Of a long sound only the first part is read, in whole blocks.
  Bytes data = chunks.data;
  if (data.size() > limits.max_data_bytes) data = data.first(limits.max_data_bytes - limits.max_data_bytes % f.block_align);
  if (plan.kind == Kind::kLinear || plan.kind == Kind::kLaw)
    data = data.first(std::min<std::uint64_t>(data.size(), static_cast<std::uint64_t>(max_frames) * f.block_align));

  std::vector<float> samples = DecodeSource(f, plan, data, keep, max_frames, why);
  if (samples.empty()) return Fail(error, why.empty() ? "no frames" : "not a playable WAV image: " + why);
  if (keep != to) samples = Mix(samples, keep, to);
  if (f.rate != static_cast<std::uint32_t>(target.rate)) samples = Resample(samples, to, f.rate, static_cast<std::uint64_t>(target.rate));
  if (samples.empty()) return Fail(error, "no frames after conversion");
  samples.shrink_to_fit();
  return samples;
}

namespace {

// Read off SDL 2.26's converters, one unit impulse per input channel.
const Gain kGains[] = {
    {1, 2, 0, 0, 1.0f}, {1, 2, 1, 0, 1.0f},
    {1, 3, 0, 0, 1.0f}, {1, 3, 1, 0, 1.0f},
    {1, 4, 0, 0, 1.0f}, {1, 4, 1, 0, 1.0f},
    {1, 5, 0, 0, 1.0f}, {1, 5, 1, 0, 1.0f},
    {1, 6, 0, 0, 1.0f}, {1, 6, 1, 0, 1.0f},
    {1, 7, 0, 0, 1.0f}, {1, 7, 1, 0, 1.0f},
    {1, 8, 0, 0, 1.0f}, {1, 8, 1, 0, 1.0f},
    {2, 1, 0, 0, 0.5f}, {2, 1, 0, 1, 0.5f},
    {2, 3, 0, 0, 1.0f}, {2, 3, 1, 1, 1.0f},
    {2, 4, 0, 0, 1.0f}, {2, 4, 1, 1, 1.0f},
    {2, 5, 0, 0, 1.0f}, {2, 5, 1, 1, 1.0f},
    {2, 6, 0, 0, 1.0f}, {2, 6, 1, 1, 1.0f},
    {2, 7, 0, 0, 1.0f}, {2, 7, 1, 1, 1.0f},
    {2, 8, 0, 0, 1.0f}, {2, 8, 1, 1, 1.0f},
    {3, 1, 0, 0, 0.333333343f}, {3, 1, 0, 1, 0.333333343f}, {3, 1, 0, 2, 0.333333343f},
    {3, 2, 0, 0, 0.800000012f}, {3, 2, 1, 1, 0.800000012f}, {3, 2, 0, 2, 0.200000003f},
    {3, 2, 1, 2, 0.200000003f},
    {3, 4, 0, 0, 0.888888896f}, {3, 4, 1, 1, 0.888888896f}, {3, 4, 0, 2, 0.111111112f},
    {3, 4, 1, 2, 0.111111112f}, {3, 4, 2, 2, 0.111111112f}, {3, 4, 3, 2, 0.111111112f},
    {3, 5, 0, 0, 1.0f}, {3, 5, 1, 1, 1.0f}, {3, 5, 2, 2, 1.0f},
    {3, 6, 0, 0, 1.0f}, {3, 6, 1, 1, 1.0f}, {3, 6, 3, 2, 1.0f},
    {3, 7, 0, 0, 1.0f}, {3, 7, 1, 1, 1.0f}, {3, 7, 3, 2, 1.0f},
    {3, 8, 0, 0, 1.0f}, {3, 8, 1, 1, 1.0f}, {3, 8, 3, 2, 1.0f},
    {4, 1, 0, 0, 0.25f}, {4, 1, 0, 1, 0.25f}, {4, 1, 0, 2, 0.25f}, {4, 1, 0, 3, 0.25f},
    {4, 2, 0, 0, 0.421000004f}, {4, 2, 1, 1, 0.421000004f}, {4, 2, 0, 2, 0.358999997f},
    {4, 2, 1, 2, 0.219999999f}, {4, 2, 0, 3, 0.219999999f}, {4, 2, 1, 3, 0.358999997f},
    {4, 3, 0, 0, 0.421000004f}, {4, 3, 1, 1, 0.421000004f}, {4, 3, 0, 2, 0.358999997f},
    {4, 3, 1, 2, 0.219999999f}, {4, 3, 0, 3, 0.219999999f}, {4, 3, 1, 3, 0.358999997f},
    {4, 5, 0, 0, 1.0f}, {4, 5, 1, 1, 1.0f}, {4, 5, 3, 2, 1.0f}, {4, 5, 4, 3, 1.0f},
    {4, 6, 0, 0, 1.0f}, {4, 6, 1, 1, 1.0f}, {4, 6, 4, 2, 1.0f}, {4, 6, 5, 3, 1.0f},
    {4, 7, 0, 0, 0.939999998f}, {4, 7, 1, 1, 0.939999998f}, {4, 7, 4, 2, 0.5f}, {4, 7, 5, 2, 0.796000004f},
    {4, 7, 4, 3, 0.5f}, {4, 7, 6, 3, 0.796000004f},
    {4, 8, 0, 0, 1.0f}, {4, 8, 1, 1, 1.0f}, {4, 8, 4, 2, 1.0f}, {4, 8, 5, 3, 1.0f},
    {5, 1, 0, 0, 0.200000003f}, {5, 1, 0, 1, 0.200000003f}, {5, 1, 0, 2, 0.200000003f},
    {5, 1, 0, 3, 0.200000003f}, {5, 1, 0, 4, 0.200000003f},
    {5, 2, 0, 0, 0.374222219f}, {5, 2, 1, 1, 0.374222219f}, {5, 2, 0, 2, 0.111111112f},
    {5, 2, 1, 2, 0.111111112f}, {5, 2, 0, 3, 0.319111109f}, {5, 2, 1, 3, 0.195555553f},
    {5, 2, 0, 4, 0.195555553f}, {5, 2, 1, 4, 0.319111109f},
    {5, 3, 0, 0, 0.421000004f}, {5, 3, 1, 1, 0.421000004f}, {5, 3, 2, 2, 1.0f}, {5, 3, 0, 3, 0.358999997f},
    {5, 3, 1, 3, 0.219999999f}, {5, 3, 0, 4, 0.219999999f}, {5, 3, 1, 4, 0.358999997f},
    {5, 4, 0, 0, 0.941176474f}, {5, 4, 1, 1, 0.941176474f}, {5, 4, 0, 2, 0.0588235296f},
    {5, 4, 1, 2, 0.0588235296f}, {5, 4, 2, 2, 0.0588235296f}, {5, 4, 3, 2, 0.0588235296f},
    {5, 4, 2, 3, 0.941176474f}, {5, 4, 3, 4, 0.941176474f},
    {5, 6, 0, 0, 1.0f}, {5, 6, 1, 1, 1.0f}, {5, 6, 3, 2, 1.0f}, {5, 6, 4, 3, 1.0f}, {5, 6, 5, 4, 1.0f},
    {5, 7, 0, 0, 0.939999998f}, {5, 7, 1, 1, 0.939999998f}, {5, 7, 3, 2, 1.0f}, {5, 7, 4, 3, 0.5f},
    {5, 7, 5, 3, 0.796000004f}, {5, 7, 4, 4, 0.5f}, {5, 7, 6, 4, 0.796000004f},
    {5, 8, 0, 0, 1.0f}, {5, 8, 1, 1, 1.0f}, {5, 8, 3, 2, 1.0f}, {5, 8, 4, 3, 1.0f}, {5, 8, 5, 4, 1.0f},
    {6, 1, 0, 0, 0.166666672f}, {6, 1, 0, 1, 0.166666672f}, {6, 1, 0, 2, 0.166666672f},
    {6, 1, 0, 3, 0.166666672f}, {6, 1, 0, 4, 0.166666672f}, {6, 1, 0, 5, 0.166666672f},
    {6, 2, 0, 0, 0.294545442f}, {6, 2, 1, 1, 0.294545442f}, {6, 2, 0, 2, 0.208181813f},
    {6, 2, 1, 2, 0.208181813f}, {6, 2, 0, 3, 0.0909090936f}, {6, 2, 1, 3, 0.0909090936f},
    {6, 2, 0, 4, 0.25181818f}, {6, 2, 1, 4, 0.154545456f}, {6, 2, 0, 5, 0.154545456f},
    {6, 2, 1, 5, 0.25181818f},
    {6, 3, 0, 0, 0.324000001f}, {6, 3, 1, 1, 0.324000001f}, {6, 3, 0, 2, 0.229000002f},
    {6, 3, 1, 2, 0.229000002f}, {6, 3, 2, 3, 1.0f}, {6, 3, 0, 4, 0.27700001f}, {6, 3, 1, 4, 0.170000002f},
    {6, 3, 0, 5, 0.170000002f}, {6, 3, 1, 5, 0.27700001f},
    {6, 4, 0, 0, 0.558095276f}, {6, 4, 1, 1, 0.558095276f}, {6, 4, 0, 2, 0.394285709f},
    {6, 4, 1, 2, 0.394285709f}, {6, 4, 0, 3, 0.0476190485f}, {6, 4, 1, 3, 0.0476190485f},
    {6, 4, 2, 3, 0.0476190485f}, {6, 4, 3, 3, 0.0476190485f}, {6, 4, 2, 4, 0.558095276f},
    {6, 4, 3, 5, 0.558095276f},
    {6, 5, 0, 0, 0.586000025f}, {6, 5, 1, 1, 0.586000025f}, {6, 5, 0, 2, 0.414000005f},
    {6, 5, 1, 2, 0.414000005f}, {6, 5, 2, 3, 1.0f}, {6, 5, 3, 4, 0.586000025f}, {6, 5, 4, 5, 0.586000025f},
    {6, 7, 0, 0, 0.939999998f}, {6, 7, 1, 1, 0.939999998f}, {6, 7, 2, 2, 0.939999998f}, {6, 7, 3, 3, 1.0f},
    {6, 7, 4, 4, 0.5f}, {6, 7, 5, 4, 0.796000004f}, {6, 7, 4, 5, 0.5f}, {6, 7, 6, 5, 0.796000004f},
    {6, 8, 0, 0, 1.0f}, {6, 8, 1, 1, 1.0f}, {6, 8, 2, 2, 1.0f}, {6, 8, 3, 3, 1.0f}, {6, 8, 4, 4, 1.0f},
    {6, 8, 5, 5, 1.0f},
    {7, 1, 0, 0, 0.143142849f}, {7, 1, 0, 1, 0.143142849f}, {7, 1, 0, 2, 0.143142849f},
    {7, 1, 0, 3, 0.142857149f}, {7, 1, 0, 4, 0.143142849f}, {7, 1, 0, 5, 0.143142849f},
    {7, 1, 0, 6, 0.143142849f},
    {7, 2, 0, 0, 0.247384623f}, {7, 2, 1, 1, 0.247384623f}, {7, 2, 0, 2, 0.174461529f},
    {7, 2, 1, 2, 0.174461529f}, {7, 2, 0, 3, 0.0769230798f}, {7, 2, 1, 3, 0.0769230798f},
    {7, 2, 0, 4, 0.174461529f}, {7, 2, 1, 4, 0.174461529f}, {7, 2, 0, 5, 0.226153851f},
    {7, 2, 1, 5, 0.100615382f}, {7, 2, 0, 6, 0.100615382f}, {7, 2, 1, 6, 0.226153851f},
    {7, 3, 0, 0, 0.268000007f}, {7, 3, 1, 1, 0.268000007f}, {7, 3, 0, 2, 0.188999996f},
    {7, 3, 1, 2, 0.188999996f}, {7, 3, 2, 3, 1.0f}, {7, 3, 0, 4, 0.188999996f}, {7, 3, 1, 4, 0.188999996f},
    {7, 3, 0, 5, 0.245000005f}, {7, 3, 1, 5, 0.108999997f}, {7, 3, 0, 6, 0.108999997f},
    {7, 3, 1, 6, 0.245000005f},
    {7, 4, 0, 0, 0.463679999f}, {7, 4, 1, 1, 0.463679999f}, {7, 4, 0, 2, 0.327360004f},
    {7, 4, 1, 2, 0.327360004f}, {7, 4, 0, 3, 0.0400000028f}, {7, 4, 1, 3, 0.0400000028f},
    {7, 4, 2, 3, 0.0400000028f}, {7, 4, 3, 3, 0.0400000028f}, {7, 4, 2, 4, 0.327360004f},
    {7, 4, 3, 4, 0.327360004f}, {7, 4, 0, 5, 0.168960005f}, {7, 4, 2, 5, 0.431039989f},
    {7, 4, 1, 6, 0.168960005f}, {7, 4, 3, 6, 0.431039989f},
    {7, 5, 0, 0, 0.48300001f}, {7, 5, 1, 1, 0.48300001f}, {7, 5, 0, 2, 0.340999991f},
    {7, 5, 1, 2, 0.340999991f}, {7, 5, 2, 3, 1.0f}, {7, 5, 3, 4, 0.340999991f}, {7, 5, 4, 4, 0.340999991f},
    {7, 5, 0, 5, 0.175999999f}, {7, 5, 3, 5, 0.449000001f}, {7, 5, 1, 6, 0.175999999f},
    {7, 5, 4, 6, 0.449000001f},
    {7, 6, 0, 0, 0.611000001f}, {7, 6, 1, 1, 0.611000001f}, {7, 6, 2, 2, 0.611000001f}, {7, 6, 3, 3, 1.0f},
    {7, 6, 4, 4, 0.432000011f}, {7, 6, 5, 4, 0.432000011f}, {7, 6, 0, 5, 0.223000005f},
    {7, 6, 4, 5, 0.568000019f}, {7, 6, 1, 6, 0.223000005f}, {7, 6, 5, 6, 0.568000019f},
    {7, 8, 0, 0, 1.0f}, {7, 8, 1, 1, 1.0f}, {7, 8, 2, 2, 1.0f}, {7, 8, 3, 3, 1.0f}, {7, 8, 4, 4, 0.707000017f},
    {7, 8, 5, 4, 0.707000017f}, {7, 8, 6, 5, 1.0f}, {7, 8, 7, 6, 1.0f},
    {8, 1, 0, 0, 0.125125006f}, {8, 1, 0, 1, 0.125125006f}, {8, 1, 0, 2, 0.125125006f}, {8, 1, 0, 3, 0.125f},
    {8, 1, 0, 4, 0.125125006f}, {8, 1, 0, 5, 0.125125006f}, {8, 1, 0, 6, 0.125125006f},
    {8, 1, 0, 7, 0.125125006f},
    {8, 2, 0, 0, 0.211866662f}, {8, 2, 1, 1, 0.211866662f}, {8, 2, 0, 2, 0.150266662f},
    {8, 2, 1, 2, 0.150266662f}, {8, 2, 0, 3, 0.0666666701f}, {8, 2, 1, 3, 0.0666666701f},
    {8, 2, 0, 4, 0.181066677f}, {8, 2, 1, 4, 0.111066669f}, {8, 2, 0, 5, 0.111066669f},
    {8, 2, 1, 5, 0.181066677f}, {8, 2, 0, 6, 0.194133341f}, {8, 2, 1, 6, 0.0858666673f},
    {8, 2, 0, 7, 0.0858666673f}, {8, 2, 1, 7, 0.194133341f},
    {8, 3, 0, 0, 0.226999998f}, {8, 3, 1, 1, 0.226999998f}, {8, 3, 0, 2, 0.160999998f},
    {8, 3, 1, 2, 0.160999998f}, {8, 3, 2, 3, 1.0f}, {8, 3, 0, 4, 0.194000006f}, {8, 3, 1, 4, 0.119000003f},
    {8, 3, 0, 5, 0.119000003f}, {8, 3, 1, 5, 0.194000006f}, {8, 3, 0, 6, 0.208000004f},
    {8, 3, 1, 6, 0.0920000002f}, {8, 3, 0, 7, 0.0920000002f}, {8, 3, 1, 7, 0.208000004f},
    {8, 4, 0, 0, 0.466344833f}, {8, 4, 1, 1, 0.466344833f}, {8, 4, 0, 2, 0.329241365f},
    {8, 4, 1, 2, 0.329241365f}, {8, 4, 0, 3, 0.0344827585f}, {8, 4, 1, 3, 0.0344827585f},
    {8, 4, 2, 3, 0.0344827585f}, {8, 4, 3, 3, 0.0344827585f}, {8, 4, 2, 4, 0.466344833f},
    {8, 4, 3, 5, 0.466344833f}, {8, 4, 0, 6, 0.169931039f}, {8, 4, 2, 6, 0.433517247f},
    {8, 4, 1, 7, 0.169931039f}, {8, 4, 3, 7, 0.433517247f},
    {8, 5, 0, 0, 0.48300001f}, {8, 5, 1, 1, 0.48300001f}, {8, 5, 0, 2, 0.340999991f},
    {8, 5, 1, 2, 0.340999991f}, {8, 5, 2, 3, 1.0f}, {8, 5, 3, 4, 0.48300001f}, {8, 5, 4, 5, 0.48300001f},
    {8, 5, 0, 6, 0.175999999f}, {8, 5, 3, 6, 0.449000001f}, {8, 5, 1, 7, 0.175999999f},
    {8, 5, 4, 7, 0.449000001f},
    {8, 6, 0, 0, 0.518000007f}, {8, 6, 1, 1, 0.518000007f}, {8, 6, 2, 2, 0.518000007f}, {8, 6, 3, 3, 1.0f},
    {8, 6, 4, 4, 0.518000007f}, {8, 6, 5, 5, 0.518000007f}, {8, 6, 0, 6, 0.188999996f},
    {8, 6, 4, 6, 0.481999993f}, {8, 6, 1, 7, 0.188999996f}, {8, 6, 5, 7, 0.481999993f},
    {8, 7, 0, 0, 0.541000009f}, {8, 7, 1, 1, 0.541000009f}, {8, 7, 2, 2, 0.541000009f}, {8, 7, 3, 3, 1.0f},
    {8, 7, 4, 4, 0.287999988f}, {8, 7, 5, 4, 0.458999991f}, {8, 7, 4, 5, 0.287999988f},
    {8, 7, 6, 5, 0.458999991f}, {8, 7, 5, 6, 0.541000009f}, {8, 7, 6, 7, 0.541000009f},
};
const std::size_t kGainCount = sizeof kGains / sizeof kGains[0];

}  // namespace

}  // namespace audio
