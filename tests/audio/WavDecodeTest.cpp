// The WAV decoder against SDL 2's loader and converter, which it replaces: each format decodes to
// SDL's samples and converts to SDL's frames, what SDL refuses is refused, and hostile images
// play nothing or what is intact, read nothing outside their bytes (each sits in front of an
// unreadable page) and allocate no more than their length and the limits allow.
#include "audio/WavDecode.h"

#include <gtest/gtest.h>
// SDL, the reference, is Linux's; elsewhere the decoder is held to the hostile images alone.
#if TAKTORA_SDL_REFERENCE
#include <SDL2/SDL.h>
#endif

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tests/audio/WavImage.h"

// The largest single allocation since the last reset: a decode must never ask for what only a
// stated size would justify.
namespace {
std::atomic<std::size_t> g_largest{0};
}
// Out of line, so the compiler does not pair the malloc inside with a delete it sees inlined.
[[gnu::noinline]] void* operator new(std::size_t n) {
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace wavimage;
using audio::WavLimits;
using audio::WavTarget;

std::vector<float> Ours(const std::vector<std::uint8_t>& bytes, WavTarget t, const WavLimits& limits = {},
                        std::string* why = nullptr) {
  GuardedBytes guarded(bytes);
  return audio::DecodeWavSamples(guarded.span(), t, limits, why);
}

#if TAKTORA_SDL_REFERENCE
// What the engine did with SDL: load, keep the front pair of more than 8 channels (SDL converts
// no more), convert whole. Nothing when SDL refuses.
std::optional<std::vector<float>> Sdl(const std::vector<std::uint8_t>& bytes, WavTarget t) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SDL_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len)) return std::nullopt;
  const int sample_bytes = SDL_AUDIO_BITSIZE(spec.format) / 8;
  std::vector<Uint8> work(buf, buf + len);
  SDL_FreeWAV(buf);
  int channels = spec.channels;
  if (channels > 8) {
    std::vector<Uint8> front;
    const std::size_t frame = static_cast<std::size_t>(sample_bytes) * channels;
    for (std::size_t at = 0; at + frame <= work.size(); at += frame)
      front.insert(front.end(), work.begin() + static_cast<std::ptrdiff_t>(at),
                   work.begin() + static_cast<std::ptrdiff_t>(at) + 2 * sample_bytes);
    work = front;
    channels = 2;
  }
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, spec.format, static_cast<Uint8>(channels), spec.freq, AUDIO_F32SYS,
                                      static_cast<Uint8>(t.channels), t.rate);
  if (built < 0) return std::nullopt;
  std::size_t out_bytes = work.size();
  if (built > 0) {
    const std::size_t in = work.size();
    work.resize(in * static_cast<std::size_t>(cvt.len_mult) + 16);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(in);
    if (SDL_ConvertAudio(&cvt) < 0) return std::nullopt;
    out_bytes = static_cast<std::size_t>(cvt.len_cvt);
  }
  std::vector<float> out(out_bytes / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), work.data(), out.size() * sizeof(float));
  out.resize(out.size() - out.size() % static_cast<std::size_t>(t.channels));
  return out;
}

// How far apart two conversions are: frames must agree exactly, samples within tolerance.
void ExpectClose(const std::vector<float>& ours, const std::vector<float>& sdl, double tolerance,
                 const std::string& what) {
  ASSERT_EQ(ours.size(), sdl.size()) << what;
  double worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const double d = std::abs(double{ours[i]} - double{sdl[i]});
    if (d > worst) worst = d, at = i;
  }
  EXPECT_LE(worst, tolerance) << what << ": sample " << at << " is " << ours[at] << ", SDL's " << sdl[at];
}
#endif  // TAKTORA_SDL_REFERENCE

// Images written byte by byte for what the shared fixtures do not bend.
std::vector<std::uint8_t> WithExtensible(std::uint16_t subtype, Fmt fmt, std::vector<std::uint8_t> data,
                                         std::uint16_t valid_bits_or_block_samples) {
  Image im;
  im.fmt = fmt;
  im.fmt.tag = kExtensible;
  im.fmt.extra.clear();
  Put16(im.fmt.extra, 22);
  Put16(im.fmt.extra, valid_bits_or_block_samples);
  Put32(im.fmt.extra, 0);
  Put16(im.fmt.extra, subtype);
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    im.fmt.extra.push_back(b);
  im.data = std::move(data);
  return Build(im);
}

// Every code of a companding law, in order, then again backwards.
std::vector<std::uint8_t> AllCodes(std::uint16_t tag, int channels) {
  Image im;
  im.fmt.tag = tag;
  im.fmt.bits = 8;
  im.fmt.channels = static_cast<std::uint16_t>(channels);
  im.fmt.rate = 8000;
  for (int i = 0; i < 512 * channels; ++i) im.data.push_back(static_cast<std::uint8_t>(i < 256 * channels ? i : ~i));
  return Build(im);
}

// The RIFF size set to what follows it, after bytes went in or out.
std::vector<std::uint8_t> FitRiff(std::vector<std::uint8_t> image) {
  const auto riff = static_cast<std::uint32_t>(image.size() - 8);
  for (int i = 0; i < 4; ++i) image[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  return image;
}

// A chunk of `size` bytes put before the format chunk, stating `stated` (its size unless given);
// an odd size is followed by its pad byte unless told otherwise.
std::vector<std::uint8_t> WithChunkFirst(std::vector<std::uint8_t> image, const char* tag, std::size_t size,
                                         bool pad = true, std::optional<std::uint32_t> stated = {}) {
  std::vector<std::uint8_t> chunk;
  PutTag(chunk, tag);
  Put32(chunk, stated ? *stated : static_cast<std::uint32_t>(size));
  for (std::size_t i = 0; i < size; ++i) chunk.push_back(static_cast<std::uint8_t>('a' + i % 26));
  if (pad && size % 2) chunk.push_back(0);
  image.insert(image.begin() + 12, chunk.begin(), chunk.end());
  return FitRiff(image);
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

#if TAKTORA_SDL_REFERENCE
struct Fixture {
  std::string name;
  std::vector<std::uint8_t> image;
  std::uint32_t rate;
  int channels;
  // What SDL is given instead, for a format it does not load (64-bit float: the same values in 32).
  std::vector<std::uint8_t> sdl_image = {};
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

std::vector<Fixture> GoodFixtures() {
  std::vector<Fixture> v;
  for (int bits : {8, 16, 24, 32})
    for (int ch : {1, 2, 6})
      v.push_back({"Pcm" + std::to_string(bits) + "Ch" + std::to_string(ch), Linear(kPcm, bits, ch, 44100, 500, Ramp),
                   44100, ch});
  for (std::uint32_t rate : {8000u, 11025u, 22050u, 48000u, 96000u})
    v.push_back({"Pcm16At" + std::to_string(rate), Linear(kPcm, 16, 2, rate, 900, Ramp), rate, 2});
  v.push_back({"Float32Mono", Linear(kFloat, 32, 1, 22050, 400, Ramp), 22050, 1});
  v.push_back({"Float32Ch8", Linear(kFloat, 32, 8, 48000, 300, Ramp), 48000, 8});
  v.push_back({"Float64Stereo", Linear(kFloat, 64, 2, 44100, 400, Ramp), 44100, 2,
               Linear(kFloat, 32, 2, 44100, 400, Ramp)});
  v.push_back({"MuLawAllCodes", AllCodes(kMuLaw, 1), 8000, 1});
  v.push_back({"ALawAllCodesStereo", AllCodes(kALaw, 2), 8000, 2});
  v.push_back({"ImaMono", Ima(1, 44100, 3), 44100, 1});
  v.push_back({"ImaStereo", Ima(2, 22050, 3), 22050, 2});
  v.push_back({"Ima6Ch", Ima(6, 48000, 2, 1032), 48000, 6});
  v.push_back({"Ima12Ch", Ima(12, 48000, 2, 2064), 48000, 12});
  v.push_back({"MsAdpcmMono", MsAdpcm(1, 44100, 3), 44100, 1});
  v.push_back({"MsAdpcmStereo", MsAdpcm(2, 8000, 3), 8000, 2});
  v.push_back({"Extensible24", Extensible(kPcm, 2, 24, 24, 3, 300), 48000, 2});
  v.push_back({"ExtensibleFloat", Extensible(kFloat, 1, 32, 32, 4, 300), 48000, 1});
  {
    Fmt f;
    f.tag = kALaw;
    f.bits = 8;
    f.rate = 8000;
    Image law;
    law.fmt = f;
    law.data.assign(300, 0);
    for (std::size_t i = 0; i < law.data.size(); ++i) law.data[i] = static_cast<std::uint8_t>(i * 7);
    v.push_back({"ExtensibleALaw", WithExtensible(kALaw, f, law.data, 8), 8000, 1});
  }
  {
    const auto plain = Ima(2, 44100, 2);
    const Fmt f = AdpcmFmt(kImaAdpcm, 2, 44100, 256, ImaFramesPerBlock(2));
    const std::vector<std::uint8_t> data(plain.end() - 512, plain.end());
    v.push_back({"ExtensibleIma", WithExtensible(kImaAdpcm, f, data, static_cast<std::uint16_t>(ImaFramesPerBlock(2))),
                 44100, 2});
  }
  {
    // Fewer frames per block than fit: the last group of each block is part-filled.
    auto im = Ima(2, 22050, 2);
    im[38] = 100;  // samples per block, after the 16 basic bytes and the extra size
    im[39] = 0;
    v.push_back({"ImaShortBlocks", im, 22050, 2});
  }
  {
    // Step indices out of range, both ways: SDL takes the nearest end.
    auto im = Ima(2, 44100, 2);
    im[48 + 2] = 200;  // data from 48; the step index is the third byte of each channel's header
    im[48 + 6] = 89;
    im[48 + 256 + 2] = 0xFF;
    v.push_back({"ImaStepIndexOutOfRange", im, 44100, 2});
  }
  {
    Image im;
    im.fact_frames = 123;
    im.list_chunk = true;
    im.fmt.rate = 44100;
    im.data = Samples(im.fmt, 300, Ramp);
    v.push_back({"FactAndList", Build(im), 44100, 1});
  }
  v.push_back({"OddChunkPadded", WithChunkFirst(Linear(kPcm, 16, 2, 44100, 300, Ramp), "JUNK", 7), 44100, 2});
  v.push_back({"EmptyChunkFirst", WithChunkFirst(Linear(kPcm, 16, 1, 48000, 300, Ramp), "JUNK", 0), 48000, 1});
  {
    auto im = Linear(kPcm, 16, 2, 22050, 300, Ramp);
    im.erase(im.begin(), im.begin() + 8);  // the chunks without the RIFF header
    v.push_back({"NoRiffHeader", im, 22050, 2});
  }
  {
    auto im = Linear(kPcm, 16, 2, 22050, 300, Ramp);
    im[4] = im[5] = im[6] = im[7] = 0;  // a RIFF size of zero: search on
    v.push_back({"RiffSizeZero", im, 22050, 2});
  }
  {
    auto im = Linear(kPcm, 16, 1, 44100, 300, Ramp);
    im[4] = 30;  // a RIFF size that ends inside the format chunk still reaches the data header
    im[5] = im[6] = im[7] = 0;
    v.push_back({"RiffSizeEndsEarly", im, 44100, 1});
  }
  {
    auto im = Linear(kPcm, 16, 2, 44100, 300, Ramp);
    im.insert(im.end(), {'J', 'U', 'N', 'K', 9, 9, 9});  // trailing bytes after the data
    v.push_back({"TrailingJunk", im, 44100, 2});
  }
  v.push_back({"DataCutMidFrame", Cut(Linear(kPcm, 24, 2, 48000, 300, Ramp), 44 + 6 * 150 + 4), 48000, 2});
  v.push_back({"ImaCutMidBlock", Cut(Ima(1, 44100, 3), 48 + 2 * 256 + 100), 44100, 1});
  v.push_back({"MsAdpcmCutMidBlock", Cut(MsAdpcm(2, 22050, 3), 78 + 2 * 256 + 50), 22050, 2});
  return v;
}

constexpr WavTarget kTargets[] = {{48000, 2}, {44100, 1}, {96000, 6}, {22050, 8}, {8000, 2}};

// Samples agree to float rounding, resampled or not; a frame's shift at these signals' lowest
// frequency would differ by 5e-3, and a filter a little off by 1e-4.
constexpr double kTolerance = 2e-6;

class GoodWav : public ::testing::TestWithParam<Fixture> {};

TEST_P(GoodWav, ConvertsAsSdlDoes) {
  const Fixture& f = GetParam();
  const auto& reference = f.sdl_image.empty() ? f.image : f.sdl_image;
  std::vector<WavTarget> targets(std::begin(kTargets), std::end(kTargets));
  targets.push_back({static_cast<int>(f.rate), std::min(f.channels, 8) == f.channels ? f.channels : 2});
  for (const WavTarget t : targets) {
    const std::string what = f.name + " to " + std::to_string(t.rate) + "/" + std::to_string(t.channels);
    std::string why;
    const auto ours = Ours(f.image, t, {}, &why);
    const auto sdl = Sdl(reference, t);
    ASSERT_TRUE(sdl) << what << ": SDL refused it: " << SDL_GetError();
    ASSERT_FALSE(ours.empty()) << what << ": " << why;
    ExpectClose(ours, *sdl, kTolerance, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, GoodWav, ::testing::ValuesIn(GoodFixtures()),
                         [](const auto& info) { return info.param.name; });

// Each source layout to each output layout, SDL's gains; at one rate, so nothing else differs.
TEST(WavChannels, MixEveryLayoutAsSdlDoes) {
  for (int from = 1; from <= 8; ++from) {
    const auto image = Linear(kFloat, 32, from, 48000, 64, Ramp);
    for (int to = 1; to <= 8; ++to) {
      const auto sdl = Sdl(image, {48000, to});
      ASSERT_TRUE(sdl);
      ExpectClose(Ours(image, {48000, to}), *sdl, kTolerance, std::to_string(from) + " to " + std::to_string(to));
    }
  }
}
#endif  // TAKTORA_SDL_REFERENCE

struct BadCase {
  std::string name;
  std::vector<std::uint8_t> image;
  std::size_t frames;  // what still plays at the image's own rate; 0: nothing
  bool ask_sdl = true;  // false where SDL itself would allocate what the image states, or differs on purpose
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::vector<BadCase> BadCases() {
  auto with = [](auto change) {
    Image im;
    im.data = Samples(im.fmt, 100, Ramp);
    change(im);
    return Build(im);
  };
  auto byte = [](std::vector<std::uint8_t> v, std::size_t at, std::uint8_t value) {
    v[at] = value;
    return v;
  };
  const auto good = with([](Image&) {});  // 48 kHz mono 16-bit, 100 frames; data at 44
  std::vector<BadCase> v;
  for (std::size_t n : {0u, 7u, 11u, 12u, 20u, 35u, 36u, 43u})
    v.push_back({"HeaderCutAt" + std::to_string(n), Cut(good, n), 0});
  v.push_back({"ChunkBeforeFmtPastTheEnd", WithChunkFirst(good, "LIST", 4, false, 5000), 0});
  v.push_back({"ChunkSizeOddUnpadded", WithChunkFirst(good, "JUNK", 7, false), 0});
  v.push_back({"DataSizePastTheEnd", with([](Image& im) { im.data_size = 100000; }), 100});
  v.push_back({"DataSize4GiB", with([](Image& im) { im.data_size = 0xFFFFFFFFu; }), 100, false});
  v.push_back({"FmtSizePastTheEnd", byte(byte(good, 17, 0xFF), 18, 0xFF), 0});
  v.push_back({"FmtChunk14Bytes", byte(good, 16, 14), 0});  // the bits per sample fall outside it
  v.push_back({"FmtAfterData", [&] {
                 std::vector<std::uint8_t> im(good.begin(), good.begin() + 12);
                 im.insert(im.end(), good.begin() + 36, good.end());
                 im.insert(im.end(), good.begin() + 12, good.begin() + 36);
                 return im;
               }(), 0});
  v.push_back({"ZeroChannels", with([](Image& im) { im.fmt.channels = 0; }), 0});
  v.push_back({"RateZero", with([](Image& im) { im.fmt.rate = 0; }), 0});
  v.push_back({"RatePastInt", with([](Image& im) { im.fmt.rate = 0x80000000u; }), 0});
  // SDL would take it; no output converts from it in reasonable memory.
  v.push_back({"Rate1MHz", with([](Image& im) { im.fmt.rate = 1'000'000; }), 0, false});
  v.push_back({"BlockAlignZero", with([](Image& im) { im.fmt.block_align = 0; }), 0});
  v.push_back({"BlockAlignWrong", with([](Image& im) { im.fmt.block_align = 3; }), 0});
  v.push_back({"BitsZero", with([](Image& im) { im.fmt.bits = 0; }), 0});
  v.push_back({"Bits12", with([](Image& im) { im.fmt.bits = 12; }), 0});
  v.push_back({"Float16", with([](Image& im) { im.fmt.tag = kFloat; }), 0});
  v.push_back({"UnknownTag", with([](Image& im) { im.fmt.tag = 0x0055; }), 0});
  v.push_back({"LawBlockAlignPadded", with([](Image& im) {
                 im.fmt.tag = kMuLaw;
                 im.fmt.bits = 8;
                 im.fmt.block_align = 2;
               }), 0});
  v.push_back({"ExtensibleTooSmall", byte(Extensible(kPcm, 2, 16, 16, 3, 50), 36, 10), 0});
  v.push_back({"ExtensibleUnknownGuid", byte(Extensible(kPcm, 2, 16, 16, 3, 50), 50, 0x11), 0});
  v.push_back({"ExtensibleMsAdpcm", [] {
                 const auto plain = MsAdpcm(1, 22050, 1);
                 const Fmt f = AdpcmFmt(kMsAdpcm, 1, 22050, 256, MsAdpcmFramesPerBlock(1));
                 return WithExtensible(kMsAdpcm, f, std::vector<std::uint8_t>(plain.end() - 256, plain.end()), 500);
               }(), 0});
  v.push_back({"ImaBlockAlignZero", byte(byte(Ima(1, 44100, 2), 32, 0), 33, 0), 0});
  v.push_back({"ImaBlockAlignNotFour", byte(Ima(1, 44100, 2), 32, 2), 0});
  v.push_back({"ImaThreeBits", byte(Ima(1, 44100, 2), 34, 3), 0});
  v.push_back({"ImaSamplesPerBlockTooMany", byte(Ima(1, 44100, 2), 39, 0x04), 0});
  v.push_back({"ImaBlockTooShortForItsFrames", [] {
                 // 4 data bytes hold 4 stereo frames, but a group of 8 frames wants 8 bytes.
                 auto im = Ima(2, 44100, 4, 12);
                 im[38] = 5;
                 im[39] = 0;
                 return im;
               }(), 0});
  const auto ms = MsAdpcm(1, 22050, 2);  // samples per block at 38, count at 40, pairs from 42, data at 78
  v.push_back({"MsAdpcmPredictorPastTheTable", byte(ms, 78 + 256, 99), 0});
  // SDL 2 reads past its table here.
  v.push_back({"MsAdpcmPredictorIsTheCount", byte(ms, 78, 7), 0, false});
  v.push_back({"MsAdpcmPresetWrong", byte(ms, 42 + 4, 0x01), 0});
  v.push_back({"MsAdpcmTooFewCoefficients", byte(ms, 40, 6), 0});
  v.push_back({"MsAdpcmCoefficientsPastTheChunk", byte(ms, 40, 200), 0});
  v.push_back({"MsAdpcmSamplesPerBlockTooMany", byte(byte(ms, 38, 0xFF), 39, 0x01), 0});
  v.push_back({"MsAdpcmOneSamplePerBlock", byte(byte(ms, 38, 1), 39, 0), 0});
  v.push_back({"MsAdpcmThreeChannels", byte(MsAdpcm(2, 22050, 1, 252), 22, 3), 0});
  {
    // Chunks before the format: SDL stops looking after 10000.
    auto many = [&](int n) {
      std::vector<std::uint8_t> im(good.begin(), good.begin() + 12);
      for (int i = 0; i < n; ++i) im.insert(im.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
      im.insert(im.end(), good.begin() + 12, good.end());
      return FitRiff(im);
    };
    v.push_back({"ManyChunks", many(9000), 100});
    v.push_back({"TooManyChunks", many(10000), 0});
  }
  return v;
}

class BadWav : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadWav, PlaysNothingOrWhatIsIntactAsSdlDoes) {
  const BadCase& c = GetParam();
  // At the image's own rate, mono: frames are the source's own.
  const WavTarget t{48000, 1};
  std::string why;
  const auto ours = Ours(c.image, t, {}, &why);
  EXPECT_EQ(ours.size(), c.frames) << why;
  if (c.frames == 0) {
    EXPECT_FALSE(why.empty());
  }
#if TAKTORA_SDL_REFERENCE
  if (c.ask_sdl) {
    const auto sdl = Sdl(c.image, t);
    EXPECT_EQ(sdl ? sdl->size() : 0u, c.frames) << "SDL " << (sdl ? "took it" : "refused it");
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Damage, BadWav, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return info.param.name; });

// Each header byte of each kind of image set to values that break sizes and counts: whatever
// comes out stays inside the image, whole frames of finite samples, within the limits, and no
// allocation is larger than the image's length justifies.
TEST(WavHostile, EveryHeaderByteBentStaysInBounds) {
  const std::vector<std::vector<std::uint8_t>> images = {
      Linear(kPcm, 16, 2, 44100, 40, Ramp), Linear(kFloat, 64, 1, 48000, 20, Ramp),
      Law(kMuLaw, 2, 8000, 30, 0x80),       Ima(2, 22050, 2, 64),
      MsAdpcm(2, 22050, 2, 64),             Extensible(kPcm, 3, 24, 20, 7, 20),
      WithChunkFirst(Linear(kPcm, 8, 1, 8000, 30, Ramp), "LIST", 3)};
  WavLimits limits;
  limits.max_frames = 4000;
  for (const auto& image : images) {
    const std::size_t header = std::min<std::size_t>(image.size(), 100);
    for (std::size_t at = 0; at < header; ++at) {
      for (std::uint8_t value : {0x00, 0x01, 0x07, 0x80, 0xFE, 0xFF}) {
        auto bent = image;
        bent[at] = value;
        for (const WavTarget t : {WavTarget{44100, 2}, WavTarget{8000, 3}}) {
          g_largest = 0;
          const auto out = Ours(bent, t, limits);
          const std::size_t largest = g_largest;
          ASSERT_EQ(out.size() % static_cast<std::size_t>(t.channels), 0u) << at << "=" << int(value);
          ASSERT_LE(out.size() / static_cast<std::size_t>(t.channels), limits.max_frames) << at << "=" << int(value);
          for (float x : out) ASSERT_TRUE(std::isfinite(x)) << at << "=" << int(value);
          // Output within the limits, and the work before it a few floats per byte of image.
          ASSERT_LE(largest, std::max(limits.max_frames * 8 * sizeof(float), 64 * bent.size() + 4096))
              << at << "=" << int(value);
        }
      }
    }
  }
}

TEST(WavHostile, EveryPrefixPlaysAtMostWhatItHolds) {
  for (const auto& image : {Linear(kPcm, 24, 2, 48000, 30, Ramp), Ima(1, 48000, 2, 64), MsAdpcm(1, 48000, 2, 64),
                            AllCodes(kALaw, 1)}) {
    std::size_t last = 0;
    for (std::size_t n = 0; n <= image.size(); ++n) {
      const auto out = Ours(Cut(image, n), {48000, 1});
      EXPECT_GE(out.size(), last) << "a longer prefix gave less, at " << n;
      last = out.size();
    }
    EXPECT_GT(last, 0u);
  }
}

// Images that state sizes far beyond their length cost what they hold.
TEST(WavHostile, StatedSizesDoNotAllocate) {
  const std::vector<std::uint8_t> images[] = {
      [] {
        Image im;
        im.data = Samples(im.fmt, 10, Ramp);
        im.data_size = 0xFFFFFFF0u;
        im.riff_size = 0xFFFFFFF0u;
        return Build(im);
      }(),
      Cut(Ima(8, 48000, 1, 65532), 2000),      // a block larger than the image
      Cut(MsAdpcm(2, 48000, 1, 65534), 2000),  // likewise
      [] {
        auto im = Ima(1, 48000, 1);
        im[38] = im[39] = 0xFF;  // 65535 frames per block stated
        return im;
      }(),
  };
  for (const auto& image : images) {
    g_largest = 0;
    Ours(image, {48000, 2});
    EXPECT_LE(g_largest.load(), 64 * image.size() + 4096);
  }
}

// A sound longer than the limits keeps its first part, whichever limit it meets.
TEST(WavLimits, KeepTheFirstPart) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> image;
    WavLimits limits;
    std::size_t frames;  // at 48 kHz stereo
  };
  auto limit = [](std::size_t data, std::size_t frames, std::size_t work) {
    WavLimits l;
    l.max_data_bytes = data;
    l.max_frames = frames;
    l.max_work_bytes = work;
    return l;
  };
  const auto pcm = Linear(kPcm, 16, 2, 48000, 3000, Ramp);
  const auto ima = Ima(2, 48000, 8);  // 249 frames a block
  const std::vector<Case> cases = {
      {"FramesKept", pcm, limit(1 << 20, 1000, 1 << 20), 1000},
      {"DataRead", pcm, limit(4001, 1 << 20, 1 << 20), 1000},  // whole frames of 4 bytes
      {"WorkMemory", pcm, limit(1 << 20, 1 << 20, 8000), 1000},
      {"ImaFramesKept", ima, limit(1 << 20, 300, 1 << 20), 300},
      {"ImaDataRead", ima, limit(3 * 256 + 100, 1 << 20, 1 << 20), 3 * 249},  // whole blocks
      {"FramesKeptAfterResampling", Linear(kPcm, 16, 2, 8000, 3000, Ramp), limit(1 << 20, 1200, 1 << 20), 1200},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto out = Ours(c.image, {48000, 2}, c.limits, &why);
    EXPECT_EQ(out.size() / 2, c.frames) << c.name << ": " << why;
  }
}

TEST(WavTargets, OutsideOneToEightChannelsOrAPositiveRateAreRefused) {
  const auto good = Linear(kPcm, 16, 1, 48000, 10, Ramp);
  for (const WavTarget t : {WavTarget{0, 2}, WavTarget{-1, 2}, WavTarget{48000, 0}, WavTarget{48000, 9},
                            WavTarget{1'000'000, 2}}) {
    std::string why;
    EXPECT_TRUE(Ours(good, t, {}, &why).empty()) << t.rate << "/" << t.channels;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
