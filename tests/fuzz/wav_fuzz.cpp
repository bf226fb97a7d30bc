// Feeds arbitrary bytes to the decode-and-convert path that every Play goes through.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/Clip.h"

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
  return 0;
}
