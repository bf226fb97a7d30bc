/*
 * Turns a WAV image in memory into interleaved float samples at the requested rate and channel
 * count. DecodeWav copies the image, cuts its chunk sizes to the bytes present, has SDL parse it,
 * checks the expected length and then converts inside the clip's own storage. Each step relies on
 * the limits checked before it, so their order matters. Failures come back as a null clip, with
 * the reason in the optional error string. ClipCache::Get puts a one-entry memory in front of
 * this, keyed by the image's full contents.
 */
#include "winapi/WavClip.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace winapi {

namespace {

std::shared_ptr<const Clip> Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return nullptr;
}

// Frees SDL's sample buffer on every way out of DecodeWav, the early failures included.
struct WavBuffer {
  Uint8* data = nullptr;
  ~WavBuffer() { SDL_FreeWAV(data); }
};

// Assembles one sample byte by byte in the format's own order, so neither host endianness nor
// alignment matters. Integers are scaled to -1 up to just under 1: unsigned 8-bit 128 gives 0, and
// 0 gives -1.
float SampleToFloat(const Uint8* p, SDL_AudioFormat f) {
  const int bytes = SDL_AUDIO_BITSIZE(f) / 8;
  std::uint32_t u = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = SDL_AUDIO_ISBIGENDIAN(f) ? 8 * (bytes - 1 - i) : 8 * i;
    u |= static_cast<std::uint32_t>(p[i]) << shift;
  }
  if (SDL_AUDIO_ISFLOAT(f)) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return std::isfinite(x) ? x : 0.0f;
  }
  const double full = std::ldexp(1.0, 8 * bytes - 1);
  double v;
  if (SDL_AUDIO_ISSIGNED(f)) {
    // Flipping the sign bit and subtracting its weight sign-extends any width: 16-bit 0xFFFF
    // becomes 0x7FFF, less 0x8000 is -1, which scales to -1/32768.
    const std::uint32_t sign = 1u << (8 * bytes - 1);
    v = static_cast<double>(static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign));
  } else {
    v = static_cast<double>(u) - full;
  }
  return static_cast<float>(v / full);
}

std::uint32_t Get32(const std::byte* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>(v >> (8 * i));
}

// SDL allocates what a chunk header claims before it finds the file shorter: a lying size would
// cost gigabytes. Cut every size to the bytes really there, which SDL then treats as a truncated
// file and plays what is intact.
void ClampChunkSizes(std::vector<std::byte>& w) {
  std::size_t at;
  if (w.size() >= 12 && std::memcmp(w.data(), "RIFF", 4) == 0) {
    Put32(w.data() + 4, std::min<std::uint32_t>(Get32(w.data() + 4), static_cast<std::uint32_t>(w.size() - 8)));
    at = 12;
  } else if (w.size() >= 4 && std::memcmp(w.data(), "WAVE", 4) == 0) {
    at = 4;  // SDL also takes the chunks without the RIFF header around them
  } else {
    return;
  }
  // The condition keeps room from wrapping below zero. In a 100-byte image, a chunk at 36 that
  // claims more than 56 bytes is cut to 56, which moves at to 100 and ends the walk. Odd sizes are
  // followed by a pad byte.
  while (at + 8 <= w.size()) {
    const std::size_t room = w.size() - at - 8;
    std::uint32_t size = Get32(w.data() + at + 4);
    if (size > room) {
      size = static_cast<std::uint32_t>(room);
      Put32(w.data() + at + 4, size);
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
}

}  // namespace

std::shared_ptr<const Clip> DecodeWav(std::span<const std::byte> image, ClipFormat format,
                                      std::string* error) {
  if (image.empty()) return Fail(error, "empty image");
  if (image.size() > kMaxImageBytes) return Fail(error, "image too large");
  if (format.rate <= 0 || format.rate > kMaxSourceRate || format.channels < 1 || format.channels > 8)
    return Fail(error, "unsupported output format");

  // The clamping writes into the headers, so it needs a copy. SDL reads straight from that copy,
  // which must outlive rw.
  std::vector<std::byte> bytes(image.begin(), image.end());
  ClampChunkSizes(bytes);
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return Fail(error, SDL_GetError());
  SDL_AudioSpec source{};
  WavBuffer wav;
  Uint32 len = 0;
  // The 1 makes SDL close rw, on failure too.
  if (!SDL_LoadWAV_RW(rw, 1, &source, &wav.data, &len)) {
    return Fail(error, std::string("not a playable WAV image: ") + SDL_GetError());
  }
  if (source.channels < 1 || source.freq < 1 || source.freq > kMaxSourceRate)
    return Fail(error, "channel count or rate out of range");

  SDL_AudioFormat src_format = source.format;
  int src_channels = source.channels;
  const std::size_t frame_bytes = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(src_format) / 8) * src_channels;
  // Rounds down, so an incomplete last frame is dropped.
  const std::size_t frames = len / frame_bytes;
  if (frames == 0) return Fail(error, "no frames");
  // Estimated before any conversion memory is taken: 1000 frames at 44100 Hz become 1089 at 48000
  // Hz.
  const double out_frames = std::ceil(static_cast<double>(frames) * format.rate / source.freq);
  if (out_frames > static_cast<double>(kMaxClipSeconds) * format.rate ||
      out_frames * format.channels > static_cast<double>(kMaxClipSamples))
    return Fail(error, "sound too long");

  const Uint8* src = wav.data;
  std::size_t src_bytes = frames * frame_bytes;
  // SDL converts up to 8 channels; beyond that keep the front pair, which WAV puts first.
  std::vector<float> front;
  if (src_channels > 8) {
    // Declared outside this block because src points into it until the memcpy below.
    front.resize(frames * 2);
    const std::size_t sample_bytes = SDL_AUDIO_BITSIZE(src_format) / 8;
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t c = 0; c < 2; ++c)
        front[2 * i + c] = SampleToFloat(src + i * frame_bytes + c * sample_bytes, src_format);
    }
    src = reinterpret_cast<const Uint8*>(front.data());
    src_bytes = front.size() * sizeof(float);
    src_format = AUDIO_F32SYS;
    src_channels = 2;
  }

  SDL_AudioCVT cvt;
  // Only a negative result is an error; 0 means the formats already match.
  if (SDL_BuildAudioCVT(&cvt, src_format, static_cast<Uint8>(src_channels), source.freq, AUDIO_F32SYS,
                        static_cast<Uint8>(format.channels), format.rate) < 0) {
    return Fail(error, std::string("cannot convert: ") + SDL_GetError());
  }
  const std::size_t work_bytes = src_bytes * static_cast<std::size_t>(cvt.len_mult);
  if (cvt.len_mult < 1 || work_bytes > kMaxWorkBytes || work_bytes > INT_MAX)
    return Fail(error, "conversion too large");

  auto clip = std::make_shared<Clip>();
  clip->format = format;
  // Converting in place in the clip's own storage saves a copy; SDL wants len * len_mult bytes.
  clip->samples.resize((work_bytes + sizeof(float) - 1) / sizeof(float));
  std::memcpy(clip->samples.data(), src, src_bytes);
  cvt.buf = reinterpret_cast<Uint8*>(clip->samples.data());
  cvt.len = static_cast<int>(src_bytes);
  if (SDL_ConvertAudio(&cvt) < 0) return Fail(error, std::string("conversion failed: ") + SDL_GetError());

  const std::size_t out_samples = static_cast<std::size_t>(cvt.len_cvt) / sizeof(float);
  // Keeps whole frames only: 7 stereo samples become 6.
  clip->samples.resize(out_samples - out_samples % static_cast<std::size_t>(format.channels));
  if (clip->samples.empty()) return Fail(error, "no frames after conversion");
  // A float image may hold NaN or infinity, and the resampler spreads them: silence them here
  // rather than hand them to the sound server.
  for (float& x : clip->samples)
    if (!std::isfinite(x)) x = 0;
  clip->samples.shrink_to_fit();
  return clip;
}

// Members change without a lock, so calls on one cache must not overlap. A replaced clip lives on
// while a caller still holds it.
std::shared_ptr<const Clip> ClipCache::Get(std::span<const std::byte> image) {
  // The size check comes first, so memcmp stays within both blocks; an empty image skips it, as
  // its pointer may be null.
  if (valid_ && image.size() == bytes_.size() &&
      (image.empty() || std::memcmp(image.data(), bytes_.data(), image.size()) == 0)) {
    return clip_;
  }
  ++decodes_;
  clip_ = DecodeWav(image, format_);
  bytes_.assign(image.begin(), image.end());
  valid_ = true;
  return clip_;
}

}  // namespace winapi
