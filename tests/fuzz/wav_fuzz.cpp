// Feeds arbitrary bytes to the decode-and-convert path that every Play goes through, and to the
// decoder under it with limits small enough that every input meets them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/Clip.h"
#include "audio/WavDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Output formats a device may give; chosen by the size so an input always converts alike.
  static const audio::ClipFormat kFormats[] = {{48000, 2}, {44100, 1}, {96000, 6}, {22050, 8}};
  const audio::ClipFormat format = kFormats[size % 4];
  auto clip = audio::DecodeWav({reinterpret_cast<const std::byte*>(data), size}, format);
  if (clip) {
    // The callback copies frames * channels floats: the clip must hold exactly that many.
    if (clip->format != format || clip->Frames() == 0 ||
        clip->samples.size() != clip->Frames() * static_cast<std::size_t>(format.channels) ||
        clip->Frames() > static_cast<std::size_t>(audio::kMaxClipSeconds) * static_cast<std::size_t>(format.rate) + 1)
      std::abort();
    for (float x : clip->samples)
      if (!std::isfinite(x)) std::abort();
  }

  audio::WavLimits tight;
  tight.max_data_bytes = 4096;
  tight.max_frames = 3000;
  tight.max_work_bytes = 32768;
  const audio::WavTarget target{kFormats[(size / 4) % 4].rate, kFormats[(size / 4) % 4].channels};
  const std::vector<float> samples =
      audio::DecodeWavSamples({reinterpret_cast<const std::byte*>(data), size}, target, tight);
  const auto channels = static_cast<std::size_t>(target.channels);
  if (samples.size() % channels != 0 || samples.size() / channels > tight.max_frames) std::abort();
  for (float x : samples)
    if (!std::isfinite(x)) std::abort();
  return 0;
}
