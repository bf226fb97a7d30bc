/*
 * Keeps clips and silences in order of their start frame and copies them into output buffers;
 * sounds are never mixed, as a voice ends where the next starts. Start and Silence both go through
 * Add, which cuts the timeline at the new voice, and report which frames already rendered have
 * changed. Next moves the rendered position on, while Render can repeat any range.
 */
#include "audio/ClickStream.h"

#include <algorithm>
#include <cstring>

namespace audio {

// A 1000-frame clip started at 500 ends at 1500, or at 1200 if the next voice starts there. A
// silence ends at its own start.
std::int64_t ClickStream::EndOf(std::size_t i) const {
  const Voice& v = voices_[i];
  std::int64_t end = v.clip ? v.start + static_cast<std::int64_t>(v.clip->Frames()) : v.start;
  if (i + 1 < voices_.size()) end = std::min(end, voices_[i + 1].start);
  return end;
}

bool ClickStream::SoundsFrom(std::int64_t at) const {
  for (std::size_t i = 0; i < voices_.size(); ++i)
    if (voices_[i].clip && EndOf(i) > at) return true;
  return false;
}

std::int64_t ClickStream::Add(Voice v, std::int64_t final_before, std::vector<std::shared_ptr<const Clip>>* released) {
  // The sounding end of what the new voice replaces: frames up to there change.
  std::int64_t old_end = v.start;
  // Measured before the cut below, which would lose the old ends.
  for (std::size_t i = 0; i < voices_.size(); ++i)
    if (voices_[i].clip) old_end = std::max(old_end, EndOf(i));
  // Voices are sorted, so those to keep already stand in front. One starting exactly at v.start is
  // replaced too, which keeps the starts strictly ascending.
  auto keep = std::partition(voices_.begin(), voices_.end(), [&](const Voice& w) { return w.start < v.start; });
  for (auto it = keep; it != voices_.end(); ++it)
    if (it->clip) released->push_back(std::move(it->clip));
  voices_.erase(keep, voices_.end());
  voices_.push_back(std::move(v));
  // From the front only: a voice ends where the next one starts, so dropping one in the middle
  // would let its predecessor sound on.
  std::size_t drop = 0;
  while (drop < voices_.size() && EndOf(drop) <= final_before) ++drop;
  for (std::size_t i = 0; i < drop; ++i)
    if (voices_[i].clip) released->push_back(std::move(voices_[i].clip));
  voices_.erase(voices_.begin(), voices_.begin() + static_cast<std::ptrdiff_t>(drop));
  return old_end;
}

ClickStream::Change ClickStream::Start(std::shared_ptr<const Clip> clip, std::int64_t at, std::int64_t final_before,
                                       std::vector<std::shared_ptr<const Clip>>* released) {
  // The format must match because Render copies samples unconverted. A refused clip, null
  // included, leaves the timeline alone and does not silence it.
  if (!clip || !(clip->format == format_) || clip->Frames() == 0) {
    if (clip) released->push_back(std::move(clip));
    return {};
  }
  const std::int64_t end = at + static_cast<std::int64_t>(clip->Frames());
  const std::int64_t old_end = Add({std::move(clip), at}, final_before, released);
  // With 6000 frames rendered, a 1000-frame clip at 4000 over a sound lasting to 5500 changes 4000
  // to 5500: the old tail must be overwritten too. Starting at or after rendered_ gives an empty
  // change.
  return {at, std::min(rendered_, std::max(end, old_end))};
}

ClickStream::Change ClickStream::Silence(std::int64_t at, std::int64_t final_before,
                                         std::vector<std::shared_ptr<const Clip>>* released) {
  const std::int64_t old_end = Add({nullptr, at}, final_before, released);
  return {at, std::min(rendered_, old_end)};
}

void ClickStream::Render(std::int64_t from, std::size_t frames, float* out) const {
  const std::size_t ch = static_cast<std::size_t>(format_.channels);
  std::fill(out, out + frames * ch, 0.0f);
  const std::int64_t to = from + static_cast<std::int64_t>(frames);
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    const Voice& v = voices_[i];
    if (!v.clip) continue;
    // For 50 frames from 100, a voice starting at 120 fills 120 to 150: its first sample lands 20
    // frames into out.
    const std::int64_t a = std::max(from, v.start);
    const std::int64_t b = std::min(to, EndOf(i));
    if (a >= b) continue;
    std::memcpy(out + static_cast<std::size_t>(a - from) * ch,
                v.clip->samples.data() + static_cast<std::size_t>(a - v.start) * ch,
                static_cast<std::size_t>(b - a) * ch * sizeof(float));
  }
}

void ClickStream::Next(std::size_t frames, float* out) {
  Render(rendered_, frames, out);
  rendered_ += static_cast<std::int64_t>(frames);
}

}  // namespace audio
