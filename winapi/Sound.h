#pragma once
// Stand-in for the multimedia sound call: one asynchronous sound at a time, played from a WAV
// image in the caller's memory, and the call that stops it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace winapi {

inline constexpr std::uint32_t SND_SYNC = 0x0000;
inline constexpr std::uint32_t SND_ASYNC = 0x0001;
inline constexpr std::uint32_t SND_MEMORY = 0x0004;

// With sound null: stops whatever is playing and returns at once (the stop form).
// With SND_MEMORY | SND_ASYNC: starts the WAV image in [sound, sound + size) and returns at once
// (the click form). Nothing past size is ever read; a block that is no playable WAV image plays
// nothing. The result says whether a sound was started (so the stop form gives false); callers are
// free to ignore it. Without an output installed every form is a silent no-op.
bool PlaySound(const void* sound, std::size_t size, std::uint32_t flags);

// Where sounds go. The program uses the SDL one; widget tests install a recording one.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // call_time is the monotonic clock (ns) when PlaySound was entered.
  virtual bool Play(std::span<const std::byte> image, std::int64_t call_time) = 0;
  virtual void Stop() = 0;
};

// Installs the output used by PlaySound and returns the previous one. Null restores silence.
std::unique_ptr<SoundOutput> SetSoundOutput(std::unique_ptr<SoundOutput> output);
SoundOutput* CurrentSoundOutput();

// The SDL output: one stream open for the object's life. Never fails: without a device it
// stays silent.
std::unique_ptr<SoundOutput> MakeSdlSoundOutput();

}  // namespace winapi
