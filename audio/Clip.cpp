#include "audio/Clip.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace audio {

namespace {

std::shared_ptr<const Clip> Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return nullptr;
}

std::uint16_t Get16(const std::byte* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8);
}
std::uint32_t Get32(const std::byte* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::vector<std::byte>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
}
void PutTag(std::vector<std::byte>& out, const char* four) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(four[i]));
}

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagALaw = 0x0006;
constexpr std::uint16_t kTagMuLaw = 0x0007;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// The chunks that matter, found by walking the image without trusting any size it states.
struct Chunks {
  std::span<const std::byte> fmt;
  std::span<const std::byte> fact;
  std::span<const std::byte> data;
  bool has_data = false;
};

std::optional<Chunks> FindChunks(std::span<const std::byte> image, std::string* why) {
  const std::byte* p = image.data();
  std::size_t at = 0;
  std::size_t end = image.size();
  if (image.size() >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
    end = std::min<std::size_t>(end, 8 + static_cast<std::size_t>(Get32(p + 4)));
    at = 12;
  } else if (image.size() >= 4 && std::memcmp(p, "WAVE", 4) == 0) {
    at = 4;  // the chunks without the RIFF header around them, which the loader also takes
  } else {
    *why = "not a playable WAV image: no RIFF/WAVE header";
    return std::nullopt;
  }
  Chunks c;
  while (at + 8 <= end) {
    const std::size_t size = std::min<std::size_t>(Get32(p + at + 4), end - at - 8);
    const std::span<const std::byte> body = image.subspan(at + 8, size);
    if (std::memcmp(p + at, "fmt ", 4) == 0 && c.fmt.empty()) c.fmt = body;
    if (std::memcmp(p + at, "fact", 4) == 0 && c.fact.empty()) c.fact = body;
    if (std::memcmp(p + at, "data", 4) == 0 && !c.has_data) {
      c.data = body;
      c.has_data = true;
    }
    at += 8 + size + (size & 1);
  }
  if (c.fmt.size() < 16) {
    *why = "not a playable WAV image: no format chunk";
    return std::nullopt;
  }
  if (!c.has_data) {
    *why = "not a playable WAV image: no data chunk";
    return std::nullopt;
  }
  return c;
}

struct Format {
  std::uint16_t tag = 0;  // the subformat's, for an extensible header
  int channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
};

Format ReadFormat(std::span<const std::byte> fmt) {
  Format f;
  f.tag = Get16(fmt.data());
  f.channels = Get16(fmt.data() + 2);
  f.rate = Get32(fmt.data() + 4);
  f.block_align = Get16(fmt.data() + 12);
  f.bits = Get16(fmt.data() + 14);
  // The subformat GUID starts with the plain tag.
  if (f.tag == kTagExtensible && fmt.size() >= 26) f.tag = Get16(fmt.data() + 24);
  return f;
}

// Frames of the source that convert to no more than the bounds allow at the output.
std::size_t MaxSourceFrames(std::uint32_t source_rate, ClipFormat out, int seconds) {
  const double out_frames = std::min(static_cast<double>(seconds) * out.rate,
                                     static_cast<double>(kMaxClipSamples / static_cast<std::size_t>(out.channels)));
  return static_cast<std::size_t>(std::floor(out_frames * source_rate / out.rate));
}

// Reads a small made-up header followed by the image's own sample bytes, so the loader sees
// sizes that fit what is there and never needs a copy of the image.
struct Pieces {
  std::vector<std::byte> head;
  std::span<const std::byte> data;
  std::size_t pos = 0;
  std::size_t Size() const { return head.size() + data.size(); }
};

Sint64 PiecesSize(SDL_RWops* rw) { return static_cast<Sint64>(static_cast<Pieces*>(rw->hidden.unknown.data1)->Size()); }

Sint64 PiecesSeek(SDL_RWops* rw, Sint64 offset, int whence) {
  auto* p = static_cast<Pieces*>(rw->hidden.unknown.data1);
  Sint64 base = 0;
  if (whence == RW_SEEK_CUR) base = static_cast<Sint64>(p->pos);
  if (whence == RW_SEEK_END) base = static_cast<Sint64>(p->Size());
  const Sint64 to = base + offset;
  if (to < 0) return SDL_SetError("seek before start");
  p->pos = std::min(static_cast<std::size_t>(to), p->Size());
  return static_cast<Sint64>(p->pos);
}

size_t PiecesRead(SDL_RWops* rw, void* out, size_t size, size_t count) {
  auto* p = static_cast<Pieces*>(rw->hidden.unknown.data1);
  if (size == 0) return 0;
  const std::size_t want = std::min(size * count, p->Size() - p->pos) / size * size;
  auto* dst = static_cast<std::byte*>(out);
  for (std::size_t done = 0; done < want;) {
    const bool in_head = p->pos < p->head.size();
    const std::byte* src = in_head ? p->head.data() + p->pos : p->data.data() + (p->pos - p->head.size());
    const std::size_t left = in_head ? p->head.size() - p->pos : p->Size() - p->pos;
    const std::size_t n = std::min(left, want - done);
    std::memcpy(dst + done, src, n);
    done += n;
    p->pos += n;
  }
  return want / size;
}

size_t PiecesWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }
int PiecesClose(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

struct SdlBuffer {
  Uint8* data = nullptr;
  ~SdlBuffer() { SDL_FreeWAV(data); }
};

// Samples of one kind, ready for the converter.
struct Source {
  SDL_AudioFormat format = AUDIO_F32SYS;
  int channels = 0;
  int rate = 0;
  const Uint8* bytes = nullptr;
  std::size_t frames = 0;
  std::size_t FrameBytes() const { return static_cast<std::size_t>(SDL_AUDIO_BITSIZE(format) / 8) * channels; }
};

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
    const std::uint32_t sign = 1u << (8 * bytes - 1);
    v = static_cast<double>(static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign));
  } else {
    v = static_cast<double>(u) - full;
  }
  return static_cast<float>(v / full);
}

std::shared_ptr<const Clip> Convert(Source src, ClipFormat format, int seconds, std::string* error) {
  if (src.channels < 1 || src.rate < 1 || src.rate > kMaxSourceRate)
    return Fail(error, "channel count or rate out of range");
  src.frames = std::min(src.frames, MaxSourceFrames(static_cast<std::uint32_t>(src.rate), format, seconds));
  if (src.frames == 0) return Fail(error, "no frames");

  // The converter takes up to 8 channels; beyond that keep the front pair, which WAV puts first.
  std::vector<float> front;
  if (src.channels > 8) {
    const std::size_t frame_bytes = src.FrameBytes();
    const std::size_t sample_bytes = SDL_AUDIO_BITSIZE(src.format) / 8;
    front.resize(src.frames * 2);
    for (std::size_t i = 0; i < src.frames; ++i) {
      for (std::size_t c = 0; c < 2; ++c)
        front[2 * i + c] = SampleToFloat(src.bytes + i * frame_bytes + c * sample_bytes, src.format);
    }
    src.bytes = reinterpret_cast<const Uint8*>(front.data());
    src.format = AUDIO_F32SYS;
    src.channels = 2;
  }

  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, src.format, static_cast<Uint8>(src.channels), src.rate, AUDIO_F32SYS,
                        static_cast<Uint8>(format.channels), format.rate) < 0) {
    return Fail(error, std::string("cannot convert: ") + SDL_GetError());
  }
  if (cvt.len_mult < 1) return Fail(error, "cannot convert");
  // The converter works in place in len * len_mult bytes: take only as much as fits.
  const std::size_t room = std::min<std::size_t>(kMaxWorkBytes, INT_MAX) / static_cast<std::size_t>(cvt.len_mult);
  src.frames = std::min(src.frames, room / src.FrameBytes());
  if (src.frames == 0) return Fail(error, "conversion too large");
  const std::size_t src_bytes = src.frames * src.FrameBytes();

  auto clip = std::make_shared<Clip>();
  clip->format = format;
  // Converting in the clip's own storage saves a copy.
  clip->samples.resize((src_bytes * static_cast<std::size_t>(cvt.len_mult) + sizeof(float) - 1) / sizeof(float));
  std::memcpy(clip->samples.data(), src.bytes, src_bytes);
  cvt.buf = reinterpret_cast<Uint8*>(clip->samples.data());
  cvt.len = static_cast<int>(src_bytes);
  if (SDL_ConvertAudio(&cvt) < 0) return Fail(error, std::string("conversion failed: ") + SDL_GetError());

  const std::size_t out_samples = static_cast<std::size_t>(cvt.len_cvt) / sizeof(float);
  clip->samples.resize(out_samples - out_samples % static_cast<std::size_t>(format.channels));
  if (clip->samples.empty()) return Fail(error, "no frames after conversion");
  // A float image may hold NaN or infinity, and the resampler spreads them: silence them here
  // rather than hand them to the sound server.
  for (float& x : clip->samples)
    if (!std::isfinite(x)) x = 0;
  clip->samples.shrink_to_fit();
  return clip;
}

// 64-bit float, which the loader does not know: turned into 32-bit float here.
std::shared_ptr<const Clip> DecodeFloat64(const Format& f, std::span<const std::byte> data, ClipFormat format,
                                          int seconds, std::string* error) {
  if (f.channels < 1 || f.block_align != 8 * f.channels) return Fail(error, "not a playable WAV image: bad block size");
  if (f.rate < 1 || f.rate > static_cast<std::uint32_t>(kMaxSourceRate)) return Fail(error, "channel count or rate out of range");
  const std::size_t frames =
      std::min(data.size() / f.block_align, MaxSourceFrames(f.rate, format, seconds));
  if (frames == 0) return Fail(error, "no frames");
  std::vector<float> samples(frames * static_cast<std::size_t>(f.channels));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint64_t u = 0;
    for (int b = 0; b < 8; ++b) u |= static_cast<std::uint64_t>(data[8 * i + b]) << (8 * b);
    double x;
    std::memcpy(&x, &u, sizeof x);
    samples[i] = std::isfinite(x) ? static_cast<float>(std::clamp(x, -1e30, 1e30)) : 0.0f;
  }
  Source src;
  src.format = AUDIO_F32SYS;
  src.channels = f.channels;
  src.rate = static_cast<int>(f.rate);
  src.bytes = reinterpret_cast<const Uint8*>(samples.data());
  src.frames = frames;
  return Convert(src, format, seconds, error);
}

std::shared_ptr<const Clip> DecodeWavOrThrow(std::span<const std::byte> image, ClipFormat format, int seconds,
                                             std::string* error) {
  if (image.empty()) return Fail(error, "empty image");
  if (format.rate <= 0 || format.rate > kMaxSourceRate || format.channels < 1 || format.channels > 8)
    return Fail(error, "unsupported output format");
  std::string why;
  const std::optional<Chunks> chunks = FindChunks(image, &why);
  if (!chunks) return Fail(error, why);
  const Format f = ReadFormat(chunks->fmt);
  std::span<const std::byte> data = chunks->data;
  if (f.tag == kTagFloat && f.bits == 64) return DecodeFloat64(f, data, format, seconds, error);

  // Only the first part of a long sound is handed to the loader: whole blocks, and for the plain
  // encodings no more frames than could be kept.
  std::size_t take = std::min(data.size(), kMaxDataBytes);
  if (f.block_align > 0) {
    const bool linear = f.tag == kTagPcm || f.tag == kTagFloat || f.tag == kTagALaw || f.tag == kTagMuLaw;
    if (linear && f.rate > 0) take = std::min(take, MaxSourceFrames(f.rate, format, seconds) * f.block_align);
    if (take < data.size()) take -= take % f.block_align;
  }
  data = data.first(take);

  auto* pieces = new Pieces;
  const std::unique_ptr<Pieces> owner(pieces);
  PutTag(pieces->head, "RIFF");
  Put32(pieces->head, 0);  // set below
  PutTag(pieces->head, "WAVE");
  auto add = [&](const char* id, std::span<const std::byte> body) {
    PutTag(pieces->head, id);
    Put32(pieces->head, static_cast<std::uint32_t>(body.size()));
    pieces->head.insert(pieces->head.end(), body.begin(), body.end());
    if (body.size() & 1) pieces->head.push_back(std::byte{0});
  };
  add("fmt ", chunks->fmt);
  if (!chunks->fact.empty()) add("fact", chunks->fact);
  PutTag(pieces->head, "data");
  Put32(pieces->head, static_cast<std::uint32_t>(data.size()));
  pieces->data = data;
  const auto riff_size = static_cast<std::uint32_t>(pieces->Size() - 8);
  for (int i = 0; i < 4; ++i) pieces->head[4 + static_cast<std::size_t>(i)] = static_cast<std::byte>(riff_size >> (8 * i));

  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return Fail(error, SDL_GetError());
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = PiecesSize;
  rw->seek = PiecesSeek;
  rw->read = PiecesRead;
  rw->write = PiecesWrite;
  rw->close = PiecesClose;
  rw->hidden.unknown.data1 = pieces;
  SDL_AudioSpec spec{};
  SdlBuffer wav;
  Uint32 len = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &spec, &wav.data, &len)) {
    const std::string what = SDL_GetError();
    if (what.find("ut of memory") != std::string::npos) throw std::bad_alloc();
    return Fail(error, "not a playable WAV image: " + what);
  }

  Source src;
  src.format = spec.format;
  src.channels = spec.channels;
  src.rate = spec.freq;
  src.bytes = wav.data;
  src.frames = src.channels > 0 ? len / src.FrameBytes() : 0;
  return Convert(src, format, seconds, error);
}

}  // namespace

std::shared_ptr<const Clip> DecodeWav(std::span<const std::byte> image, ClipFormat format, std::string* error) {
  // Without the memory for the whole, a shorter first part still plays.
  for (const int seconds : {kMaxClipSeconds, 10, 1}) {
    try {
      return DecodeWavOrThrow(image, format, seconds, error);
    } catch (const std::bad_alloc&) {
    }
  }
  return Fail(error, "out of memory");
}

}  // namespace audio
