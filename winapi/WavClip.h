#pragma once
// A WAV image decoded and converted once to the output's own format, so the audio callback only
// copies samples. Needs the SDL library but no audio device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace winapi {

// Interleaved float32 at a fixed rate and channel count.
struct ClipFormat {
  int rate = 48000;
  int channels = 2;
  bool operator==(const ClipFormat&) const = default;
};

struct Clip {
  ClipFormat format;
  std::vector<float> samples;  // frames * channels, interleaved
  std::size_t Frames() const { return samples.size() / static_cast<std::size_t>(format.channels); }
};

// Limits that keep a hostile image from costing unbounded memory or time. A click is well under a
// second; three minutes still covers any sound a user would sensibly pick. Together they bound a
// decode to about 400 MB at the very worst, and to a few MB for any real click.
inline constexpr std::size_t kMaxImageBytes = 64u << 20;     // what SDL is asked to parse
inline constexpr int kMaxClipSeconds = 180;                  // converted length, at the output rate
inline constexpr std::size_t kMaxClipSamples = 32u << 20;    // converted floats: 128 MB
inline constexpr std::size_t kMaxWorkBytes = 256u << 20;     // SDL's conversion buffer (len * len_mult)
inline constexpr int kMaxSourceRate = 768000;

// Decodes the image in [image.data(), image.data() + image.size()) with SDL and converts all of it
// exactly to format. Returns null when nothing in it can be played (garbage, no frames, a format or
// size outside the limits above); why goes to *error when given. Never reads outside image.
std::shared_ptr<const Clip> DecodeWav(std::span<const std::byte> image, ClipFormat format,
                                      std::string* error = nullptr);

// Remembers the last image and what it decoded to (a failure too), so that playing the same bytes
// again costs a compare rather than a decode. Keeps its own copy of the bytes: the caller's block
// is never read after Get returns.
class ClipCache {
 public:
  explicit ClipCache(ClipFormat format) : format_(format) {}
  std::shared_ptr<const Clip> Get(std::span<const std::byte> image);
  std::size_t Decodes() const { return decodes_; }

 private:
  ClipFormat format_;
  bool valid_ = false;
  std::vector<std::byte> bytes_;
  std::shared_ptr<const Clip> clip_;
  std::size_t decodes_ = 0;
};

}  // namespace winapi
