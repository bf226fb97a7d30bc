#pragma once
// WAV images written byte by byte, so each test shows exactly which header field it bends.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace wavimage {

enum Tag : std::uint16_t {
  kPcm = 0x0001,
  kMsAdpcm = 0x0002,
  kFloat = 0x0003,
  kALaw = 0x0006,
  kMuLaw = 0x0007,
  kImaAdpcm = 0x0011,
  kExtensible = 0xFFFE,
};

struct Fmt {
  std::uint16_t tag = kPcm;
  std::uint16_t channels = 1;
  std::uint32_t rate = 48000;
  std::uint16_t bits = 16;
  // Derived from the above unless set: lets a test write a lying header.
  std::optional<std::uint32_t> byte_rate;
  std::optional<std::uint16_t> block_align;
  std::vector<std::uint8_t> extra;  // bytes after the 16 basic ones (cbSize and on)
};

struct Image {
  Fmt fmt;
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> riff_size;  // lie about the RIFF size
  std::optional<std::uint32_t> data_size;  // lie about the data chunk size
  std::optional<std::uint32_t> fact_frames;  // adds a fact chunk
  bool list_chunk = false;                 // an unrelated chunk before data
};

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void PutTag(std::vector<std::uint8_t>& out, const char* four) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(four[i]));
}

inline std::uint16_t BlockAlign(const Fmt& f) {
  return f.block_align ? *f.block_align : static_cast<std::uint16_t>(f.channels * ((f.bits + 7) / 8));
}

inline std::vector<std::uint8_t> Build(const Image& im) {
  std::vector<std::uint8_t> body;
  PutTag(body, "WAVE");
  PutTag(body, "fmt ");
  Put32(body, static_cast<std::uint32_t>(16 + im.fmt.extra.size()));
  Put16(body, im.fmt.tag);
  Put16(body, im.fmt.channels);
  Put32(body, im.fmt.rate);
  const std::uint16_t align = BlockAlign(im.fmt);
  Put32(body, im.fmt.byte_rate ? *im.fmt.byte_rate : im.fmt.rate * align);
  Put16(body, align);
  Put16(body, im.fmt.bits);
  body.insert(body.end(), im.fmt.extra.begin(), im.fmt.extra.end());
  if (im.fmt.extra.size() % 2) body.push_back(0);
  if (im.fact_frames) {
    PutTag(body, "fact");
    Put32(body, 4);
    Put32(body, *im.fact_frames);
  }
  if (im.list_chunk) {
    PutTag(body, "LIST");
    Put32(body, 10);
    PutTag(body, "INFO");
    body.insert(body.end(), {'I', 'S', 'F', 'T', 0, 0});
  }
  PutTag(body, "data");
  Put32(body, im.data_size ? *im.data_size : static_cast<std::uint32_t>(im.data.size()));
  body.insert(body.end(), im.data.begin(), im.data.end());

  std::vector<std::uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, im.riff_size ? *im.riff_size : static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Interleaved PCM or float samples: value(frame, channel) in [-1, 1].
template <typename F>
std::vector<std::uint8_t> Samples(const Fmt& f, std::size_t frames, F value) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < f.channels; ++c) {
      const double v = value(i, c);
      if (f.tag == kFloat && f.bits == 32) {
        float x = static_cast<float>(v);
        std::uint32_t u;
        std::memcpy(&u, &x, 4);
        Put32(out, u);
      } else if (f.tag == kFloat && f.bits == 64) {
        double x = v;
        std::uint64_t u;
        std::memcpy(&u, &x, 8);
        Put32(out, static_cast<std::uint32_t>(u));
        Put32(out, static_cast<std::uint32_t>(u >> 32));
      } else if (f.bits == 8) {
        out.push_back(static_cast<std::uint8_t>(std::lround(128 + v * 127)));
      } else {
        // Signed little-endian of bits/8 bytes, full scale 2^(bits-1)-1.
        const int bytes = f.bits / 8;
        const double scale = std::ldexp(1.0, f.bits - 1) - 1;
        const auto s = static_cast<std::int64_t>(std::llround(v * scale));
        for (int b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
      }
    }
  }
  return out;
}

// A plain PCM/float image whose every sample is value(frame, channel).
template <typename F>
std::vector<std::uint8_t> Linear(std::uint16_t tag, int bits, int channels, std::uint32_t rate,
                                 std::size_t frames, F value) {
  Image im;
  im.fmt.tag = tag;
  im.fmt.bits = static_cast<std::uint16_t>(bits);
  im.fmt.channels = static_cast<std::uint16_t>(channels);
  im.fmt.rate = rate;
  im.data = Samples(im.fmt, frames, value);
  return Build(im);
}

inline double Ramp(std::size_t i, int c) {
  // Different per channel and never silent, so a swapped or dropped channel shows.
  return 0.5 * std::sin(0.01 * static_cast<double>(i) + c) + (c % 2 ? -0.25 : 0.25);
}

// One byte per sample, G.711: 0xFF is mu-law zero, 0xD5 is A-law's smallest positive value.
inline std::vector<std::uint8_t> Law(std::uint16_t tag, int channels, std::uint32_t rate,
                                     std::size_t frames, std::uint8_t code) {
  Image im;
  im.fmt.tag = tag;
  im.fmt.bits = 8;
  im.fmt.channels = static_cast<std::uint16_t>(channels);
  im.fmt.rate = rate;
  im.data.assign(frames * channels, code);
  return Build(im);
}

// WAVE_FORMAT_EXTENSIBLE over the given subtype (kPcm or kFloat): the subtype's GUID and the
// samples as that subtype writes them.
inline std::vector<std::uint8_t> Extensible(std::uint16_t subtype, int channels, int bits, int valid_bits,
                                            std::uint32_t channel_mask, std::size_t frames) {
  Image im;
  im.fmt.tag = kExtensible;
  im.fmt.channels = static_cast<std::uint16_t>(channels);
  im.fmt.bits = static_cast<std::uint16_t>(bits);
  Put16(im.fmt.extra, 22);
  Put16(im.fmt.extra, static_cast<std::uint32_t>(valid_bits));
  Put32(im.fmt.extra, channel_mask);
  Put16(im.fmt.extra, subtype);  // the GUID begins with the subtype's tag; the rest is fixed
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    im.fmt.extra.push_back(b);
  Fmt plain = im.fmt;
  plain.tag = subtype;
  im.data = Samples(plain, frames, Ramp);
  return Build(im);
}

// The format of an ADPCM image: its byte rate follows from the frames one block holds.
inline Fmt AdpcmFmt(std::uint16_t tag, int channels, std::uint32_t rate, std::uint16_t block_align,
                    std::size_t per_block) {
  Fmt f;
  f.tag = tag;
  f.bits = 4;
  f.channels = static_cast<std::uint16_t>(channels);
  f.rate = rate;
  f.block_align = block_align;
  f.byte_rate = static_cast<std::uint32_t>(rate * block_align / per_block);
  return f;
}

inline std::size_t ImaFramesPerBlock(int channels, int block_align = 256) {
  return static_cast<std::size_t>((block_align - 4 * channels) * 8 / (4 * channels) + 1);
}
inline std::size_t MsAdpcmFramesPerBlock(int channels, int block_align = 256) {
  return static_cast<std::size_t>(2 + (block_align - 7 * channels) * 2 / channels);
}

// IMA ADPCM: each block starts with a predictor and a step index per channel, then 4-bit codes
// in 4-byte groups per channel.
inline std::vector<std::uint8_t> Ima(int channels, std::uint32_t rate, int blocks,
                                     std::uint16_t block_align = 256) {
  const std::size_t per_block = ImaFramesPerBlock(channels, block_align);
  Image im;
  im.fmt = AdpcmFmt(kImaAdpcm, channels, rate, block_align, per_block);
  im.fmt.extra = {2, 0, static_cast<std::uint8_t>(per_block), static_cast<std::uint8_t>(per_block >> 8)};
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      Put16(im.data, 1000);  // first sample
      im.data.push_back(20); // step index
      im.data.push_back(0);
    }
    // Codes of one step up and one down (and some larger ones), so the signal wanders but stays in range.
    for (int k = 4 * channels; k < block_align; ++k) im.data.push_back(k % 7 ? 0x91 : 0x3B);
  }
  return Build(im);
}

// MS ADPCM with the seven standard coefficient pairs.
inline std::vector<std::uint8_t> MsAdpcm(int channels, std::uint32_t rate, int blocks,
                                         std::uint16_t block_align = 256) {
  const std::size_t per_block = MsAdpcmFramesPerBlock(channels, block_align);
  Image im;
  im.fmt = AdpcmFmt(kMsAdpcm, channels, rate, block_align, per_block);
  static const std::int16_t coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                          {240, 0}, {460, -208}, {392, -232}};
  Put16(im.fmt.extra, 32);
  Put16(im.fmt.extra, static_cast<std::uint32_t>(per_block));
  Put16(im.fmt.extra, 7);
  for (auto& pair : coef) {
    Put16(im.fmt.extra, static_cast<std::uint16_t>(pair[0]));
    Put16(im.fmt.extra, static_cast<std::uint16_t>(pair[1]));
  }
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) im.data.push_back(1);  // predictor
    for (int c = 0; c < channels; ++c) Put16(im.data, 64);   // delta
    for (int c = 0; c < channels; ++c) Put16(im.data, 800);  // sample 1
    for (int c = 0; c < channels; ++c) Put16(im.data, 400);  // sample 2
    for (int k = 7 * channels; k < block_align; ++k) im.data.push_back(k % 5 ? 0x1F : 0x2E);
  }
  return Build(im);
}

// Holds bytes so that the last one ends a readable page and the next page faults: a read past
// the end crashes at once, in any build and inside libraries we do not instrument.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
    const std::size_t page = PageSize();
    const std::size_t data_pages = (size_ + page - 1) / page + 1;
    map_size_ = (data_pages + 1) * page;
    base_ = static_cast<std::uint8_t*>(Map(map_size_));
    guard_ = base_ + data_pages * page;
    Protect(guard_, page);
    if (size_) std::memcpy(guard_ - size_, bytes.data(), size_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { Unmap(base_, map_size_); }

  const std::byte* data() const { return reinterpret_cast<const std::byte*>(guard_ - size_); }
  std::size_t size() const { return size_; }
  std::span<const std::byte> span() const { return {data(), size_}; }
  // Makes every byte unreadable: whoever touches the block afterwards crashes.
  void Revoke() { Protect(base_, map_size_); }

 private:
#ifdef _WIN32
  static std::size_t PageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static void* Map(std::size_t size) {
    void* m = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (m == nullptr) throw std::runtime_error("VirtualAlloc");
    return m;
  }
  static void Protect(void* at, std::size_t size) {
    DWORD old = 0;
    VirtualProtect(at, size, PAGE_NOACCESS, &old);
  }
  static void Unmap(void* at, std::size_t) { VirtualFree(at, 0, MEM_RELEASE); }
#else
  static std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  static void* Map(std::size_t size) {
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap");
    return m;
  }
  static void Protect(void* at, std::size_t size) { mprotect(at, size, PROT_NONE); }
  static void Unmap(void* at, std::size_t size) { munmap(at, size); }
#endif

  std::size_t size_;
  std::size_t map_size_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* guard_ = nullptr;
};

}  // namespace wavimage
