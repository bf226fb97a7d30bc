/*
 * Matches a device's wave format to a sample layout that can be written, turns clock positions
 * into frames and converts float samples. Describe picks the SampleKind that Convert later takes,
 * and both size samples through SampleBytes.
 */
#include "audio/wasapi/MixFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio::wasapi {

std::size_t SampleBytes(SampleKind kind) {
  switch (kind) {
    case SampleKind::kPcm16:
      return 2;
    case SampleKind::kPcm24:
      return 3;
    case SampleKind::kFloat32:
    case SampleKind::kPcm32:
      break;
  }
  return 4;
}

std::optional<MixFormat> Describe(const WaveFields& f) {
  int tag = f.tag;
  int valid = f.bits;
  if (tag == kWaveFormatExtensible) {
    if (!f.subformat_base) return std::nullopt;
    tag = f.subformat_tag;
    if (f.valid_bits != 0) valid = f.valid_bits;
  }
  // Samples must fill their container: 24 valid bits in 32 are refused.
  if (f.channels < 1 || f.channels > 8 || f.rate <= 0 || f.rate > kMaxSourceRate || valid != f.bits)
    return std::nullopt;
  MixFormat m;
  m.clip = {f.rate, f.channels};
  if (tag == kWaveFormatFloat && f.bits == 32) {
    m.kind = SampleKind::kFloat32;
  } else if (tag == kWaveFormatPcm && f.bits == 16) {
    m.kind = SampleKind::kPcm16;
  } else if (tag == kWaveFormatPcm && f.bits == 24) {
    m.kind = SampleKind::kPcm24;
  } else if (tag == kWaveFormatPcm && f.bits == 32) {
    m.kind = SampleKind::kPcm32;
  } else {
    return std::nullopt;
  }
  m.block_align = static_cast<int>(SampleBytes(m.kind)) * f.channels;
  // Convert packs samples without padding, so stereo 24-bit must report 3 * 2 = 6 bytes; 8 is
  // refused.
  if (f.block_align != m.block_align) return std::nullopt;
  return m;
}

// At rate 48000 and frequency 384000, position 576000 gives 1 * 48000 + 192000 * 48000 / 384000 =
// 72000 frames.
std::int64_t PositionFrames(std::uint64_t position, std::uint64_t frequency, int rate) {
  if (frequency == 0 || rate <= 0) return 0;
  const auto r = static_cast<std::uint64_t>(rate);
  // Split so the product cannot overflow; a whole position in bytes is a whole count of frames.
  return static_cast<std::int64_t>(position / frequency * r + position % frequency * r / frequency);
}

namespace {

template <typename T>
void PutLittle(T value, std::size_t bytes, std::byte* out) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

// A float at full scale maps to the integer's largest value; beyond it, clipped, not wrapped.
std::int64_t Scaled(float sample, double full) {
  // For 16 bits full is 32767, so 1.0 gives 32767, -1.0 gives -32767, and -1.5 is clipped to
  // -32768.
  const double x = std::nearbyint(static_cast<double>(sample) * full);
  // Tested before the cast, since clamp lets NaN through and converting it to an integer is
  // undefined.
  if (!(x == x)) return 0;  // NaN
  return static_cast<std::int64_t>(std::clamp(x, -full - 1, full));
}

}  // namespace

void Convert(const float* in, std::size_t samples, SampleKind kind, std::byte* out) {
  if (kind == SampleKind::kFloat32) {
    std::memcpy(out, in, samples * sizeof(float));
    return;
  }
  // Three bytes give a full scale of 2^23 - 1 = 8388607; the 64-bit shift leaves room for four.
  const std::size_t bytes = SampleBytes(kind);
  // Two's complement, little-endian: the low bytes of the 64-bit value.
  const double full = static_cast<double>((std::int64_t{1} << (8 * bytes - 1)) - 1);
  for (std::size_t i = 0; i < samples; ++i)
    PutLittle(static_cast<std::uint64_t>(Scaled(in[i], full)), bytes, out + bytes * i);
}

}  // namespace audio::wasapi
