// Decoding and converting WAV images: every format a user may pick, converted whole to the
// output's format (only the first part of one too long to keep); broken images play nothing (or
// what is intact) and are never read past their end. Each image sits in front of an unreadable
// page, so an overread crashes the test.
#include "audio/Clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/audio/WavImage.h"

namespace {

using namespace wavimage;
using audio::ClipFormat;
using audio::DecodeWav;

// Most images below are also at 48000 Hz, so for them no resampling happens and a source frame
// count can be compared directly with the clip's.
constexpr ClipFormat kStereo48{48000, 2};

// The guarded copy is gone when this returns, so a clip that still pointed into the image would
// fail in the caller. A cut or lying header is tested against the same guard, because the span
// ends where the given bytes end.
std::shared_ptr<const audio::Clip> Decode(const std::vector<std::uint8_t>& bytes, ClipFormat f = kStereo48,
                                           std::string* why = nullptr) {
  GuardedBytes guarded(bytes);
  return DecodeWav(guarded.span(), f, why);
}

// Rounds down, and multiplies before dividing so that no fraction is lost early: 300 frames from
// 48000 to 44100 Hz are 275.625, so 275 are expected. The 64-bit factor keeps the product from
// overflowing.
std::size_t ConvertedFrames(std::size_t frames, std::uint32_t from, int to) {
  return static_cast<std::size_t>(frames * static_cast<std::uint64_t>(to) / from);
}

// The image is a function, so listing the cases builds no bytes; each test makes its own image
// when it runs.
struct GoodCase {
  std::string name;
  std::function<std::vector<std::uint8_t>()> image;
  std::size_t frames;  // at the source rate
  std::uint32_t rate;
};

// GoogleTest finds this by its name and argument types. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GoodImage : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodImage, ConvertsWholeToTheOutputFormat) {
  const GoodCase& c = GetParam();
  // The three outputs cover stereo at 48 kHz, a mix down to mono at a lower rate, and a spread to
  // six channels at a higher one.
  for (ClipFormat out : {kStereo48, ClipFormat{44100, 1}, ClipFormat{96000, 6}}) {
    std::string why;
    auto clip = Decode(c.image(), out, &why);
    ASSERT_TRUE(clip) << why << " to " << out.rate << "/" << out.channels;
    EXPECT_EQ(clip->format, out);
    EXPECT_EQ(clip->samples.size() % static_cast<std::size_t>(out.channels), 0u);
    EXPECT_EQ(clip->Frames(), c.rate == static_cast<std::uint32_t>(out.rate) ? c.frames : ConvertedFrames(c.frames, c.rate, out.rate))
        << "to " << out.rate << "/" << out.channels;
    // The limit lies above 1 because resampling can overshoot full scale a little; what it catches
    // is a wrong scale or values that are no numbers.
    for (float x : clip->samples) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.5f);
  }
}

std::vector<GoodCase> GoodCases() {
  std::vector<GoodCase> cases;
  // With 777 frames, 8-bit mono gives 777 bytes of data and 24-bit mono 2331, so odd chunk sizes
  // are covered as well.
  for (int bits : {8, 16, 24, 32}) {
    for (int ch : {1, 2, 6}) {
      // The lambda must capture by value: it runs long after the loop variables are gone. The name
      // becomes part of the test's name, so it must be unique and hold only letters, digits and
      // underscores.
      cases.push_back({"Pcm" + std::to_string(bits) + "Ch" + std::to_string(ch),
                       [=] { return Linear(kPcm, bits, ch, 48000, 777, Ramp); }, 777, 48000});
    }
  }
  // The frame count stays the same while the rate varies, so the expected length changes: 4410
  // frames at 11025 Hz become 19200 at 48 kHz, and at 192 kHz 1102.5, rounded down to 1102.
  for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 96000u, 192000u}) {
    cases.push_back({"Pcm16Rate" + std::to_string(rate), [=] { return Linear(kPcm, 16, 2, rate, 4410, Ramp); }, 4410, rate});
  }
  cases.push_back({"Float32Mono", [] { return Linear(kFloat, 32, 1, 48000, 500, Ramp); }, 500, 48000});
  cases.push_back({"Float32Stereo44k", [] { return Linear(kFloat, 32, 2, 44100, 44100, Ramp); }, 44100, 44100});
  cases.push_back({"Float64Mono", [] { return Linear(kFloat, 64, 1, 48000, 500, Ramp); }, 500, 48000});
  cases.push_back({"Float64Stereo44k", [] { return Linear(kFloat, 64, 2, 44100, 4410, Ramp); }, 4410, 44100});
  // An extensible header names its real encoding in a sub-format field, so 64-bit float is reached
  // here by another path than in the two cases above.
  cases.push_back({"Float64Extensible", [] { return Extensible(kFloat, 2, 64, 64, 3, 300); }, 300, 48000});
  cases.push_back({"MuLaw8k", [] { return Law(kMuLaw, 1, 8000, 800, 0x80); }, 800, 8000});
  cases.push_back({"ALaw8kStereo", [] { return Law(kALaw, 2, 8000, 800, 0xAA); }, 800, 8000});
  // These codecs store whole blocks, so the expected length is the number of blocks times the
  // frames in one; a block lost at either end would show.
  cases.push_back({"ImaAdpcmMono", [] { return Ima(1, 44100, 3); }, 3 * ImaFramesPerBlock(1), 44100});
  cases.push_back({"ImaAdpcmStereo", [] { return Ima(2, 22050, 4); }, 4 * ImaFramesPerBlock(2), 22050});
  // IMA data takes turns of 4 bytes per channel, 24 for six channels, so the block size has to be
  // a multiple of 24: 1032 is 24 bytes of headers and 42 such turns.
  cases.push_back({"ImaAdpcm6Ch", [] { return Ima(6, 48000, 2, 1032); }, 2 * ImaFramesPerBlock(6, 1032), 48000});
  cases.push_back({"MsAdpcmMono", [] { return MsAdpcm(1, 44100, 3); }, 3 * MsAdpcmFramesPerBlock(1), 44100});
  cases.push_back({"MsAdpcmStereo", [] { return MsAdpcm(2, 8000, 2); }, 2 * MsAdpcmFramesPerBlock(2), 8000});
  // Front left and right, 24 valid bits of 24.
  cases.push_back({"Extensible24Bit", [] { return Extensible(kPcm, 2, 24, 24, 3, 300); }, 300, 48000});
  // With a fact and a LIST chunk in the image, the decoder has to walk the chunks to find the data
  // instead of expecting it at a fixed offset.
  cases.push_back({"ChunksBeforeData", [] {
                     Image im;
                     im.fact_frames = 100;
                     im.list_chunk = true;
                     im.data = Samples(im.fmt, 100, Ramp);
                     return Build(im);
                   },
                   100, 48000});
  // More channels than SDL converts: the front pair plays.
  cases.push_back({"Pcm16Ch12", [] { return Linear(kPcm, 16, 12, 48000, 300, Ramp); }, 300, 48000});
  // Dropping channels and changing the rate happen together here: 300 frames at 22050 Hz give 653
  // at 48 kHz.
  cases.push_back({"Pcm24Ch64", [] { return Linear(kPcm, 24, 64, 22050, 300, Ramp); }, 300, 22050});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(WavFormats, GoodImage, ::testing::ValuesIn(GoodCases()),
                         [](const auto& info) { return info.param.name; });

struct ValueCase {
  std::string name;
  std::vector<std::uint8_t> image;
  double tolerance;
};

// Same rate, so each output sample is a source sample: formats, signs and channel order show.
TEST(DecodeWav, KeepsTheSamplesValuesAndChannelOrder) {
  // Each tolerance follows the sample size: an 8-bit step is 1/128, so 1/100 allows little more
  // than one step, and 1/16000 is about two 16-bit steps. The wider formats are held to about what
  // a float can carry.
  const std::vector<ValueCase> cases = {
      {"Pcm8", Linear(kPcm, 8, 2, 48000, 200, Ramp), 1.0 / 100},
      {"Pcm16", Linear(kPcm, 16, 2, 48000, 200, Ramp), 1.0 / 16000},
      {"Pcm24", Linear(kPcm, 24, 2, 48000, 200, Ramp), 1e-6},
      {"Pcm32", Linear(kPcm, 32, 2, 48000, 200, Ramp), 1e-6},
      {"Float", Linear(kFloat, 32, 2, 48000, 200, Ramp), 1e-7},
      {"Float64", Linear(kFloat, 64, 2, 48000, 200, Ramp), 1e-7},
      {"Pcm16Ch12FrontPair", Linear(kPcm, 16, 12, 48000, 200, Ramp), 1.0 / 16000},
      {"Pcm8Ch9FrontPair", Linear(kPcm, 8, 9, 48000, 200, Ramp), 1.0 / 100},
      {"Pcm32Ch16FrontPair", Linear(kPcm, 32, 16, 48000, 200, Ramp), 1e-6},
  };
  for (const ValueCase& c : cases) {
    auto clip = Decode(c.image);
    ASSERT_TRUE(clip) << c.name;
    ASSERT_EQ(clip->Frames(), 200u) << c.name;
    // Samples are interleaved, so frame i has its left sample at 2i and its right one at 2i + 1.
    // The stride checks frames 0, 37, 74 and so on up to 185.
    for (std::size_t i = 0; i < 200; i += 37) {
      EXPECT_NEAR(clip->samples[2 * i], Ramp(i, 0), c.tolerance) << c.name << " frame " << i;
      EXPECT_NEAR(clip->samples[2 * i + 1], Ramp(i, 1), c.tolerance) << c.name << " frame " << i;
    }
  }
}

TEST(DecodeWav, SpreadsMonoOverBothChannels) {
  auto clip = Decode(Linear(kPcm, 16, 1, 48000, 100, Ramp));
  ASSERT_TRUE(clip);
  for (std::size_t i = 0; i < 100; i += 11) {
    EXPECT_NEAR(clip->samples[2 * i], Ramp(i, 0), 1e-4);
    // Exact equality, since both channels must be copies of one value; the line above also shows
    // that the level is not halved by the spreading.
    EXPECT_EQ(clip->samples[2 * i], clip->samples[2 * i + 1]);
  }
}

TEST(DecodeWav, DecodesTheCompandedCodesWithTheirSigns) {
  struct Case {
    std::uint16_t tag;
    std::uint8_t code;
    double level;
  };
  // The loudest codes of each law; resampled from 8 kHz, a constant stays constant mid-clip.
  for (Case c : {Case{kMuLaw, 0x80, 0.98}, Case{kMuLaw, 0x00, -0.98}, Case{kALaw, 0xAA, 0.98}, Case{kALaw, 0x2A, -0.98}}) {
    // Within each law the two codes differ only in the top bit, which is the sign, so a decoder
    // that mixes up signs fails one of each pair.
    auto clip = Decode(Law(c.tag, 1, 8000, 800, c.code));
    ASSERT_TRUE(clip);
    // 800 frames at 8 kHz become 4800 stereo frames, 9600 samples, so this reads sample 4800, the
    // left one of frame 2400, far from the ripple at the ends.
    EXPECT_NEAR(clip->samples[clip->samples.size() / 2], c.level, 0.02) << "tag " << c.tag << " code " << int(c.code);
  }
}

TEST(DecodeWav, SilencesSamplesThatAreNoNumbers) {
  const float bad[] = {NAN, INFINITY, -INFINITY};
  // Both rates matter: at 44.1 kHz the resampler blends neighbouring samples, so a NaN let through
  // to it would spread to the samples around it.
  for (ClipFormat out : {kStereo48, ClipFormat{44100, 2}}) {
    auto clip = Decode(Linear(kFloat, 32, 2, 48000, 300, [&](std::size_t i, int c) {
                         // Frames 7, 57, 107 and so on are bad. The kind shifts with frame and
                         // channel: frame 7 has NaN on the left and infinity on the right, frame
                         // 57 infinity and minus infinity.
                         return i % 50 == 7 ? static_cast<double>(bad[(i / 50 + c) % 3]) : 0.25;
                       }),
                       out);
    ASSERT_TRUE(clip);
    for (float x : clip->samples) ASSERT_TRUE(std::isfinite(x)) << out.rate;
  }
}

// The cases that play something are all at 48 kHz, the output's rate, so frames means the same
// count before and after conversion.
struct BadCase {
  std::string name;
  std::vector<std::uint8_t> image;
  std::size_t frames;    // what still plays; 0: nothing
  bool at_most = false;  // SDL may keep the blocks before the damage, or drop the lot
};

std::vector<BadCase> BadCases() {
  const auto good = Linear(kPcm, 16, 1, 48000, 100, Ramp);  // 244 bytes
  std::vector<BadCase> cases;
  cases.push_back({"OneByte", {'R'}, 0});
  cases.push_back({"RiffOnly", {'R', 'I', 'F', 'F'}, 0});
  cases.push_back({"Garbage", std::vector<std::uint8_t>(1000, 0xA7), 0});
  cases.push_back({"NotRiff", [&] { auto v = good; v[0] = 'X'; return v; }(), 0});
  cases.push_back({"NotWave", [&] { auto v = good; v[8] = 'X'; return v; }(), 0});
  // The fmt chunk ends at byte 36, so 30 bytes cut into it. The next case's 40 bytes keep the name
  // of the data chunk but not its size.
  cases.push_back({"HeaderCutInFmt", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), 0});
  cases.push_back({"HeaderCutBeforeData", std::vector<std::uint8_t>(good.begin(), good.begin() + 40), 0});
  // 101 bytes of data are 50 whole 16-bit samples and half of one, which is dropped.
  cases.push_back({"DataCutShort", std::vector<std::uint8_t>(good.begin(), good.begin() + 44 + 101), 50});
  // The change comes after the samples are made, so only the header lies: the data stays that of
  // the default format, 100 frames.
  auto with = [](auto change) {
    Image im;
    im.data = Samples(im.fmt, 100, Ramp);
    change(im);
    return Build(im);
  };
  // A size larger than the image is limited to the bytes that are there, so all 100 frames play; a
  // size that is too small is believed.
  cases.push_back({"DataSizeBeyondFile", with([](Image& im) { im.data_size = 100000; }), 100});
  cases.push_back({"DataSizeHuge", with([](Image& im) { im.data_size = 0xFFFFFFF0u; }), 100});
  cases.push_back({"DataSizeZero", with([](Image& im) { im.data_size = 0; }), 0});
  // 41 bytes hold 20 whole 2-byte frames; the odd byte is left out.
  cases.push_back({"DataSizeOdd", with([](Image& im) { im.data_size = 41; }), 20});
  cases.push_back({"NoData", with([](Image& im) { im.data.clear(); }), 0});
  cases.push_back({"RiffSizeHuge", with([](Image& im) { im.riff_size = 0xFFFFFFFFu; }), 100});
  // A RIFF size of 4 covers just the WAVE tag, so no chunk lies inside it, whereas the too large
  // size above does no harm.
  cases.push_back({"RiffSizeTiny", with([](Image& im) { im.riff_size = 4; }), 0});
  cases.push_back({"ZeroChannels", with([](Image& im) { im.fmt.channels = 0; }), 0});
  cases.push_back({"RateZero", with([](Image& im) { im.fmt.rate = 0; }), 0});
  // This rate does not fit a signed 32-bit integer and the next one does, so the refusal must not
  // rest on a negative number alone.
  cases.push_back({"Rate4e9", with([](Image& im) { im.fmt.rate = 4'000'000'000u; }), 0});
  cases.push_back({"Rate2e9", with([](Image& im) { im.fmt.rate = 2'000'000'000u; }), 0});
  cases.push_back({"Rate1MHz", with([](Image& im) { im.fmt.rate = 1'000'000u; }), 0});
  cases.push_back({"Bits12", with([](Image& im) { im.fmt.bits = 12; }), 0});
  cases.push_back({"Bits0", with([](Image& im) { im.fmt.bits = 0; }), 0});
  cases.push_back({"Float64BlockAlignLies", with([](Image& im) {
                     im.fmt.tag = kFloat;
                     im.fmt.bits = 64;
                     im.fmt.block_align = 4;
                   }), 0});
  cases.push_back({"UnknownTag", with([](Image& im) { im.fmt.tag = 0x1234; }), 0});
  cases.push_back({"BlockAlignLies", with([](Image& im) { im.fmt.block_align = 7; }), 0});
  // The byte rate follows from the other fields and is not needed to decode, so a wrong one is
  // ignored, unlike a wrong block align.
  cases.push_back({"ByteRateLies", with([](Image& im) { im.fmt.byte_rate = 1; }), 100});
  cases.push_back({"FmtSizeHuge", [&] {
                     auto v = good;
                     // These are the low three bytes of the fmt chunk's size, stored
                     // little-endian; with the fourth left at 0 it claims 16777215 bytes in an
                     // image of 244.
                     v[16] = v[17] = v[18] = 0xFF;
                     return v;
                   }(), 0});
  cases.push_back({"ImaBadBlockAlign", [] {
                     Image im;
                     im.fmt = {kImaAdpcm, 1, 44100, 4, 1000, 0xFFFF, {2, 0, 0xFF, 0xFF}};
                     // 300 bytes are less than one block of the size the header gives, so there is
                     // nothing whole to decode.
                     im.data.assign(300, 0x11);
                     return Build(im);
                   }(), 0});
  cases.push_back({"ImaCutMidBlock", [] {
                     auto v = Ima(1, 48000, 3);
                     // Takes 100 bytes off the last 256-byte block and leaves the two before it
                     // whole.
                     v.resize(v.size() - 100);
                     return v;
                   }(), 3 * ImaFramesPerBlock(1), true});
  cases.push_back({"ImaStepIndexOutOfRange", [] {
                     auto v = Ima(1, 48000, 2);
                     // Counts back two 256-byte blocks to the start of the first, then 2 bytes
                     // past its 16-bit starting sample to the step index. Valid indexes end at 88,
                     // so 200 would read outside the step table if used unchecked.
                     v[v.size() - 2 * 256 + 2] = 200;
                     return v;
                   }(), 2 * ImaFramesPerBlock(1), true});
  cases.push_back({"MsAdpcmSixChannels", [] { return MsAdpcm(6, 48000, 1, 1032); }(), 0});
  cases.push_back({"MsAdpcmBadPredictor", [] {
                     auto v = MsAdpcm(1, 48000, 2);
                     // The first byte of the last block picks its predictor, and the standard
                     // table has seven. The block before it is intact.
                     v[v.size() - 256] = 99;
                     return v;
                   }(), 2 * MsAdpcmFramesPerBlock(1), true});
  return cases;
}

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadImage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadImage, PlaysNothingOrWhatIsIntact) {
  const BadCase& c = GetParam();
  std::string why;
  auto clip = Decode(c.image, kStereo48, &why);
  // For damage inside a compressed block both a refusal and a shorter clip pass; more frames than
  // the undamaged image holds do not.
  if (c.at_most) {
    if (clip) {
      EXPECT_LE(clip->Frames(), c.frames);
    }
  } else if (c.frames == 0) {
    EXPECT_FALSE(clip) << "decoded " << clip->Frames() << " frames";
    // A refusal has to come with a reason for the caller to report.
    EXPECT_FALSE(why.empty());
  } else {
    ASSERT_TRUE(clip) << why;
    EXPECT_EQ(clip->Frames(), c.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(WavImages, BadImage, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return info.param.name; });

// Every cut of a valid image: whatever SDL makes of it, nothing is read past the cut.
TEST(DecodeWav, EveryPrefixStaysInsideItsBytes) {
  const std::vector<std::vector<std::uint8_t>> images = {
      Linear(kPcm, 16, 2, 44100, 60, Ramp), Linear(kPcm, 24, 1, 48000, 40, Ramp),
      Ima(2, 44100, 2), MsAdpcm(1, 22050, 2), Law(kMuLaw, 1, 8000, 50, 0x80)};
  for (const auto& image : images) {
    std::size_t last = 0;
    // Runs from no bytes at all to the whole image, and each prefix gets its own guarded copy, so
    // the unreadable page starts right at the cut.
    for (std::size_t n = 0; n <= image.size(); ++n) {
      std::vector<std::uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
      auto clip = Decode(prefix);
      const std::size_t frames = clip ? clip->Frames() : 0;
      // The slack is added on the left because last - 1100 would wrap around for small unsigned
      // counts.
      EXPECT_GE(frames + 1100, last) << "a longer prefix gave much less, at " << n;  // 44.1k resampling ripple
      last = std::max(last, frames);
    }
    // Without this the loop would also pass if no prefix, not even the whole image, ever decoded.
    EXPECT_GT(last, 0u);
  }
}

// A sound longer than is kept plays its first three minutes; one larger than is read, its first
// part; neither is refused.
TEST(DecodeWav, PlaysTheFirstPartOfWhatIsTooLongOrTooLarge) {
  struct Case {
    std::string name;
    Fmt fmt;
    std::size_t data_bytes;
    std::size_t frames;  // at the output rate
  };
  // Three minutes at 48 kHz are 8640000 frames, whatever the source's rate.
  const std::size_t max_frames = static_cast<std::size_t>(audio::kMaxClipSeconds) * 48000;
  // The limit on bytes read and the limit on length act separately. The large float has 8 bytes a
  // frame, so 64 MB give 8388608 frames, below the length limit; 400 bytes at 1 Hz last 400 s and
  // are cut by length alone.
  const std::vector<Case> cases = {
      // 181 s at 8 kHz: small as an image, over the limit once at the output rate.
      {"LongAt8kHz", {kPcm, 1, 8000, 8, {}, {}, {}}, 8000u * (audio::kMaxClipSeconds + 1), max_frames},
      // 100 MB of 48 kHz mono 16-bit: over the bytes read, and over the length kept.
      {"LargerThanIsRead", {kPcm, 1, 48000, 16, {}, {}, {}}, 100u << 20, max_frames},
      // 80 MB of 48 kHz stereo float: the first 64 MB are read, 174 s, all of it kept.
      {"LargeFloat", {kFloat, 2, 48000, 32, {}, {}, {}}, 80u << 20, audio::kMaxDataBytes / 8},
      // A rate of 1 Hz: a few frames would be minutes.
      {"OneHertz", {kPcm, 1, 1, 8, {}, {}, {}}, 400, max_frames},
  };
  for (const Case& c : cases) {
    Image im;
    im.fmt = c.fmt;
    im.data.assign(c.data_bytes, c.fmt.bits == 8 ? 0x90 : 0x11);
    std::string why;
    auto clip = Decode(Build(im), kStereo48, &why);
    ASSERT_TRUE(clip) << c.name << ": " << why;
    // Allows 48 frames, one millisecond, for rounding where the source is cut and resampled.
    EXPECT_NEAR(static_cast<double>(clip->Frames()), static_cast<double>(c.frames), 48000.0 / 1000) << c.name;
  }
}

TEST(DecodeWav, RefusesAnEmptyBlockAndAnOddOutput) {
  std::string why;
  // Called directly, with a null span, since there are no bytes to place before the guard page.
  EXPECT_FALSE(DecodeWav({}, kStereo48, &why));
  EXPECT_FALSE(why.empty());
  const auto good = Linear(kPcm, 16, 1, 48000, 10, Ramp);
  // Zero and negative rates, no channels and nine channels are refused although the image is good.
  // No reason string is passed here, so a refusal must cope with having nowhere to write one.
  for (ClipFormat f : {ClipFormat{0, 2}, ClipFormat{48000, 0}, ClipFormat{48000, 9}, ClipFormat{-5, 2}})
    EXPECT_FALSE(Decode(good, f)) << f.rate << "/" << f.channels;
}

}  // namespace
