/*
 * Tests the arithmetic between a WASAPI stream and the mixer's float samples, with plain values in
 * place of a device. Describe turns a stream's wave fields into a sample kind, clip format and
 * block size, or into nothing when the layout is refused. PositionFrames scales a device clock
 * reading to frames, and Convert writes floats out as bytes of a given sample kind. The tests
 * share no state.
 */
#include "audio/wasapi/MixFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace audio::wasapi {
namespace {

// The block size follows from the other arguments, so 16 bits and 6 channels give 12 bytes; a case
// that needs a mismatch overwrites the field afterwards.
WaveFields Extensible(int subtag, int bits, int valid, int channels = 2, int rate = 48000) {
  WaveFields f;
  f.tag = kWaveFormatExtensible;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  f.valid_bits = valid;
  f.block_align = bits / 8 * channels;
  f.subformat_tag = subtag;
  f.subformat_base = true;
  return f;
}

TEST(MixFormat, DescribesWhatWeCanWriteAndRefusesTheRest) {
  // Wine's mix format: float32 extensible, 48 kHz stereo.
  auto wine = Describe(Extensible(kWaveFormatFloat, 32, 32));
  ASSERT_TRUE(wine);
  EXPECT_EQ(wine->kind, SampleKind::kFloat32);
  EXPECT_EQ(wine->clip, (ClipFormat{48000, 2}));
  EXPECT_EQ(wine->block_align, 8);

  auto pcm16 = Describe(Extensible(kWaveFormatPcm, 16, 16, 6, 44100));
  ASSERT_TRUE(pcm16);
  EXPECT_EQ(pcm16->kind, SampleKind::kPcm16);
  EXPECT_EQ(pcm16->block_align, 12);

  // A plain PCM header carries no valid bit count and no subformat, and is still accepted with
  // both at zero.
  WaveFields plain{kWaveFormatPcm, 1, 22050, 16, 0, 2, 0, false};
  ASSERT_TRUE(Describe(plain));
  EXPECT_EQ(Describe(plain)->clip, (ClipFormat{22050, 1}));
  EXPECT_EQ(Describe(Extensible(kWaveFormatPcm, 24, 24))->kind, SampleKind::kPcm24);

  WaveFields foreign = Extensible(kWaveFormatFloat, 32, 32);
  foreign.subformat_base = false;  // some vendor's GUID with the float tag in its first field
  WaveFields wrong_align = Extensible(kWaveFormatPcm, 16, 16);
  // Stereo at 16 bits takes 4 bytes a frame, so 8 contradicts the other fields.
  wrong_align.block_align = 8;
  const WaveFields refused[] = {
      Extensible(kWaveFormatPcm, 32, 24),  // 24 valid bits in 32: not a layout we write
      Extensible(kWaveFormatFloat, 64, 64),
      {kWaveFormatPcm, 2, 48000, 8, 0, 2, 0, false},
      foreign,
      wrong_align,
      Extensible(kWaveFormatFloat, 32, 32, 0),
      Extensible(kWaveFormatFloat, 32, 32, 2, 0),
  };
  for (const WaveFields& f : refused) EXPECT_FALSE(Describe(f)) << f.tag << " " << f.bits << "/" << f.valid_bits;
}

TEST(MixFormat, PositionInFramesWhateverTheClockCounts) {
  struct Case {
    std::uint64_t position, frequency;
    int rate;
    std::int64_t frames;
  };
  // Frames are position * rate / frequency, rounded down: the 4 units past three seconds of 176400
  // add 4 * 44100 / 176400 = 1 frame. A zero frequency yields 0.
  const Case cases[] = {
      {384000, 384000, 48000, 48000},   // Wine: bytes at 8 a frame
      {8, 384000, 48000, 1},
      {7, 384000, 48000, 0},            // a partial frame is not played yet
      {12345, 48000, 48000, 12345},     // Windows: frames
      {176400 * 3 + 4, 176400, 44100, 44100 * 3 + 1},
      // A week of bytes at 384 kB/s: the product of position and rate would not fit 64 bits.
      {384000ull * 604800 * 1000, 384000, 48000, 48000ll * 604800 * 1000},
      {5, 0, 48000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PositionFrames(c.position, c.frequency, c.rate), c.frames) << c.position;
}

TEST(MixFormat, ConvertsFloatToEachSampleKindClippedAndRounded) {
  // Full scale is 32767 at 16 bits: 0.5 gives 16383.5, rounded to 16384, and the last value scales
  // to 0.6, which truncation would turn into 0. Only clipping reaches -32768.
  const std::vector<float> in = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 0.6f / 32767};
  {
    std::vector<std::byte> out(in.size() * 2);
    Convert(in.data(), in.size(), SampleKind::kPcm16, out.data());
    std::vector<std::int16_t> got(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
      got[i] = static_cast<std::int16_t>(std::to_integer<int>(out[2 * i]) | std::to_integer<int>(out[2 * i + 1]) << 8);
    EXPECT_EQ(got, (std::vector<std::int16_t>{0, 32767, -32767, 16384, 32767, -32768, 1}));
  }
  {
    std::vector<std::byte> out(in.size() * 3);
    Convert(in.data(), in.size(), SampleKind::kPcm24, out.data());
    auto at = [&](std::size_t i) {
      std::int32_t v = std::to_integer<int>(out[3 * i]) | std::to_integer<int>(out[3 * i + 1]) << 8 |
                       std::to_integer<int>(out[3 * i + 2]) << 16;
      // Sign extension by hand: bytes 00 00 80 read as 8388608, less 16777216 is -8388608.
      return v >= 1 << 23 ? v - (1 << 24) : v;
    };
    EXPECT_EQ(at(1), 8388607);
    EXPECT_EQ(at(2), -8388607);
    EXPECT_EQ(at(5), -8388608);
  }
  {
    std::vector<std::byte> out(in.size() * 4);
    Convert(in.data(), in.size(), SampleKind::kPcm32, out.data());
    std::int32_t top = 0;
    for (int b = 0; b < 4; ++b) top |= std::to_integer<std::int32_t>(out[4 * 4 + b]) << (8 * b);
    EXPECT_EQ(top, 2147483647);  // 2.0 clipped, not wrapped
  }
  {
    std::vector<float> out(in.size());
    // Floats pass through untouched, so 2.0 and -3.0 stay beyond full scale here.
    Convert(in.data(), in.size(), SampleKind::kFloat32, reinterpret_cast<std::byte*>(out.data()));
    EXPECT_EQ(out, in);
  }
}

}  // namespace
}  // namespace audio::wasapi
