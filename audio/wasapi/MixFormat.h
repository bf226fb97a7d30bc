#pragma once
// What WASAPI's shared mode hands us, in plain terms: the engine's mix format as a sample kind,
// the position its clock reports turned into frames, and the engine's float frames turned into
// the mix format's samples. No Windows header here, so the arithmetic is checked on any machine.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/Clip.h"

namespace audio::wasapi {

enum class SampleKind { kFloat32, kPcm16, kPcm24, kPcm32 };

struct MixFormat {
  ClipFormat clip;  // rate and channels
  SampleKind kind = SampleKind::kFloat32;
  int block_align = 8;  // bytes per frame
};

// The fields of a WAVEFORMATEX (and of its extensible part: `subformat_tag` is the first field
// of SubFormat, the format tag of KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT, and `subformat_base`
// whether the rest of the GUID is the base those subtypes share).
struct WaveFields {
  int tag = 0;  // WAVE_FORMAT_PCM 1, WAVE_FORMAT_IEEE_FLOAT 3, WAVE_FORMAT_EXTENSIBLE 0xFFFE
  int channels = 0;
  int rate = 0;
  int bits = 0;        // container bits per sample
  int valid_bits = 0;  // extensible only; 0 taken as `bits`
  int block_align = 0;
  int subformat_tag = 0;
  bool subformat_base = false;
};
inline constexpr int kWaveFormatPcm = 1;
inline constexpr int kWaveFormatFloat = 3;
inline constexpr int kWaveFormatExtensible = 0xFFFE;

// What we can render into directly; nothing for another layout (8-bit, a float that is not 32
// bits, samples that do not fill their container, a block of the wrong size).
std::optional<MixFormat> Describe(const WaveFields& f);

// IAudioClock::GetPosition counts in units of GetFrequency per second: frames on Windows, bytes
// under Wine (a frequency of rate times block_align). Exact for any position a stream reaches.
std::int64_t PositionFrames(std::uint64_t position, std::uint64_t frequency, int rate);

// Writes `samples` float samples (interleaved frames) as the mix format's samples into `out`,
// which holds samples * the kind's size in bytes. Integers are rounded and clipped to full scale.
void Convert(const float* in, std::size_t samples, SampleKind kind, std::byte* out);
std::size_t SampleBytes(SampleKind kind);

}  // namespace audio::wasapi
