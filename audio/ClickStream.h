#pragma once
// The frames an output plays, as a timeline of sounds: each sound starts at a frame of the stream
// and plays until its clip ends or the next sound (or a silence) starts. An output either renders
// the frames as its device asks for them, or, where the server still holds frames it has not yet
// read, also sends again the frames that a Start or a Silence changed.
//
// Not thread-safe: the output holds its own lock around every call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/Clip.h"

namespace audio {

class ClickStream {
 public:
  using Released = std::vector<std::shared_ptr<const Clip>>;

  explicit ClickStream(ClipFormat format) : format_(format) { voices_.reserve(8); }

  // Frames [from, to) that differ from what was rendered before and must be rendered again.
  struct Change {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool Empty() const { return from >= to; }
  };

  // Starts clip at frame `at`: the frames before keep what they had; a sound placed at or after
  // `at` but not yet rendered is dropped. `final_before`: frames before it will never be rendered
  // again, so what sounded only there can go. Clips no longer needed go to *released, for the
  // caller to free once it has let go of its lock.
  Change Start(std::shared_ptr<const Clip> clip, std::int64_t at, std::int64_t final_before,
               std::vector<std::shared_ptr<const Clip>>* released);
  // Silence from frame `at` on. The change covers only frames that held sound.
  Change Silence(std::int64_t at, std::int64_t final_before, std::vector<std::shared_ptr<const Clip>>* released);

  // Fills frames [from, from + frames) into out (frames * channels floats).
  void Render(std::int64_t from, std::size_t frames, float* out) const;
  // Renders the frames after the last rendered ones and counts them as rendered.
  void Next(std::size_t frames, float* out);

  std::int64_t Rendered() const { return rendered_; }
  // Whether anything is still to sound at or after frame `at`.
  bool SoundsFrom(std::int64_t at) const;
  const ClipFormat& Format() const { return format_; }
  std::size_t Voices() const { return voices_.size(); }

 private:
  struct Voice {
    std::shared_ptr<const Clip> clip;  // null: silence
    std::int64_t start = 0;
  };
  // Frame after the last one voice i sounds: its clip's end, or the next voice's start.
  std::int64_t EndOf(std::size_t i) const;
  std::int64_t Add(Voice v, std::int64_t final_before, std::vector<std::shared_ptr<const Clip>>* released);

  ClipFormat format_;
  std::vector<Voice> voices_;  // by start, ascending
  std::int64_t rendered_ = 0;
};

}  // namespace audio
