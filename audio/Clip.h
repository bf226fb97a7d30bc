#pragma once
// A WAV image decoded and converted once to the output's own format, so that rendering only
// copies samples. Needs no sound library and no audio device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace audio {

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

// Bounds on what one image may cost. A sound longer or larger than these plays its first part:
// a click is well under a second, and three minutes covers any sound a user would sensibly pick.
inline constexpr std::size_t kMaxDataBytes = 64u << 20;   // of the image's sample data read
inline constexpr int kMaxClipSeconds = 180;               // converted length, at the output rate
inline constexpr std::size_t kMaxClipSamples = 32u << 20; // converted floats: 128 MB
inline constexpr std::size_t kMaxWorkBytes = 256u << 20;  // the converter's working buffer
inline constexpr int kMaxSourceRate = 768000;

// Decodes the image in [image.data(), image.data() + image.size()) and converts it exactly to
// format; only the first part of a sound beyond the bounds above. Returns null when nothing in it
// can be played (garbage, no frames, a format outside the bounds); why goes to *error when given.
// Never reads outside image and never copies the whole of it.
std::shared_ptr<const Clip> DecodeWav(std::span<const std::byte> image, ClipFormat format,
                                      std::string* error = nullptr);

}  // namespace audio
