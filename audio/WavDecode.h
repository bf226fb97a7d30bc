#pragma once
// WAV images decoded and converted to the output's format with no sound library: the encodings
// and chunk layouts SDL 2's loader takes, with the tolerance of its defaults, and its channel
// mixing and resampling, so a click sounds as it did when SDL decoded it.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace audio {

// What the samples become: interleaved float32 at this rate and channel count (1 to 8).
struct WavTarget {
  int rate = 48000;
  int channels = 2;
};

// What one image may cost. A sound beyond these converts only its first part.
struct WavLimits {
  std::size_t max_data_bytes = 64u << 20;   // of the image's sample data read
  std::size_t max_frames = 180u * 48000u;   // converted frames kept
  std::size_t max_work_bytes = 256u << 20;  // decoded samples before the rate changes
  int max_source_rate = 768000;
};

// Decodes image and converts it to target. Empty when nothing in it plays, and why then goes to
// *error when given. Never reads outside image; what it allocates follows from image's length
// and the limits, never from a size the image states.
std::vector<float> DecodeWavSamples(std::span<const std::byte> image, WavTarget target, const WavLimits& limits,
                                    std::string* error = nullptr);

}  // namespace audio
