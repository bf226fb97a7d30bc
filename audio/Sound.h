#pragma once
// The sound engine's face: the multimedia sound call (one asynchronous sound at a time, played
// from a WAV image in the caller's memory, and the call that stops it), and the output it plays
// through.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/Clip.h"
#include "audio/Placement.h"
#include "audio/Scheduler.h"

namespace audio {

inline constexpr std::uint32_t SND_SYNC = 0x0000;
inline constexpr std::uint32_t SND_ASYNC = 0x0001;
inline constexpr std::uint32_t SND_MEMORY = 0x0004;

// With sound null: stops whatever is playing and returns at once (the stop form).
// With SND_MEMORY | SND_ASYNC: starts the WAV image in [sound, sound + size) and returns at once
// (the click form). Nothing past size is ever read; a block that is no playable WAV image plays
// nothing. The result says whether a sound was started (so the stop form gives false); callers are
// free to ignore it. Without an output installed every form is a silent no-op. Never throws: a
// failure in here makes the call silent, never the caller's problem.
// A click is timed by the caller's last counter read on this thread (LastCounterRead) when that
// came at most kDecisionNs before the call and timed no click yet; otherwise by the call's entry.
bool PlaySound(const void* sound, std::size_t size, std::uint32_t flags) noexcept;
// Well within the margin the outputs keep beyond what a write needs to arrive, so a click timed
// by the read is no later for it.
inline constexpr std::int64_t kDecisionNs = 1'000'000;

// The memory block [block, block + size) has just been filled (null: the last one was let go).
// Its image is decoded now, while the loader pays for the load anyway, so that the click form
// only looks it up and costs the same for a sound of any size. Until the next call the block
// must stay in place and unchanged. Only the latest block is kept decoded: the memory a sound
// costs is its image plus one clip.
void PrepareSound(const void* block, std::size_t size) noexcept;
// The block is about to be freed or changed: what it decoded to is forgotten.
void ForgetSound(const void* block) noexcept;
// The output now wants clips in another format: the latest block is decoded for it at once, off
// the beat, so that the next click still only looks it up.
void PrepareSoundFor(ClipFormat format) noexcept;

// What an output says of its stream, for measurements: the same for every output.
struct OutputTiming {
  std::string name;       // which output, on what: "PulseAudio protocol, <server>", "SDL <driver>"
  bool sounds = false;    // a device is there (else every click is a no-op)
  std::int64_t latency_ns = 0;
  ClockFit fit;           // the time<->frame line in use now
  double lead_frames = 0;     // what the device may take at once beyond the line
  double scatter_frames = 0;  // how widely its reports scatter above the line
  int buffer_frames = 0;      // a pulling device's buffer
};

// Where sounds go: an output on the desktop's sound server or on SDL, or a recording one in tests.
// An output does its device's I/O and gives its timing reports to a Scheduler, which places the
// clicks and keeps the log below.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // What clips are converted to for this output.
  virtual ClipFormat Format() const = 0;
  // clip: the image decoded for Format(), null when nothing in it plays; image: the caller's
  // bytes, valid during the call only. call_time: the monotonic clock (ns) when the caller decided
  // on the sound (see PlaySound). Returns whether the sound was started.
  virtual bool Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip,
                    std::int64_t call_time) = 0;
  virtual void Stop() = 0;

  // For measurements.
  virtual OutputTiming Timing() const { return {}; }
  // Every click's placement since the last call (up to ScheduleLog::kMaxPlacements).
  virtual std::vector<Placement> TakePlacements() { return {}; }
  // The timing reports from the last call on (up to `room`), and a fresh record for the next.
  virtual std::vector<TimingRecord> TakeReports(std::size_t room) {
    (void)room;
    return {};
  }
};

// Installs the output used by PlaySound and returns the previous one. Null restores silence.
std::unique_ptr<SoundOutput> SetSoundOutput(std::unique_ptr<SoundOutput> output);
SoundOutput* CurrentSoundOutput();

}  // namespace audio
