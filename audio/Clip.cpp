/*
 * Turns a WAV image into a shared, read-only Clip, or into null with a reason. DecodeWav retries
 * the whole decode at ever shorter lengths while memory runs out. DecodeWavOrThrow checks the
 * format, sets the limits and lets bad_alloc pass up to that loop; its other failures return null
 * at once, with no retry.
 */
#include "audio/Clip.h"

#include <algorithm>
#include <new>

#include "audio/WavDecode.h"

namespace audio {

namespace {

std::shared_ptr<const Clip> Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return nullptr;
}

std::shared_ptr<const Clip> DecodeWavOrThrow(std::span<const std::byte> image, ClipFormat format, int seconds,
                                             std::string* error) {
  if (image.empty()) return Fail(error, "empty image");
  if (format.rate <= 0 || format.rate > kMaxSourceRate || format.channels < 1 || format.channels > 8)
    return Fail(error, "unsupported output format");
  audio::WavLimits limits;
  limits.max_data_bytes = kMaxDataBytes;
  // The smaller bound wins: 180 s at 48000 Hz is 8,640,000 frames, under the 16,777,216 that
  // stereo may have but over the 4,194,304 left for 8 channels.
  limits.max_frames = std::min(static_cast<std::size_t>(seconds) * static_cast<std::size_t>(format.rate),
                               kMaxClipSamples / static_cast<std::size_t>(format.channels));
  limits.max_work_bytes = kMaxWorkBytes;
  limits.max_source_rate = kMaxSourceRate;
  auto clip = std::make_shared<Clip>();
  clip->format = format;
  clip->samples = audio::DecodeWavSamples(image, {format.rate, format.channels}, limits, error);
  if (clip->samples.empty()) return nullptr;
  return clip;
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
