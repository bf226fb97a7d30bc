#include "winapi/ClickMixer.h"

#include <algorithm>
#include <cstring>

namespace winapi {

ClickMixer::ClickMixer(const Options& options) : options_(options), clock_(options.clock) {}

std::shared_ptr<const Clip> ClickMixer::Start(std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  if (!clip || !(clip->format == options_.format) || clip->Frames() == 0) return clip;
  // A pending sound never reached the callback: its slot is free. Otherwise one of the three is,
  // since only the queued and the playing voice hold one.
  int slot = pending_.slot;
  for (int s = 0; slot < 0 && s < 3; ++s) {
    if (s != queued_.slot && s != playing_.slot) slot = s;
  }
  std::shared_ptr<const Clip> released = std::move(slots_[slot]);
  slots_[slot] = std::move(clip);
  pending_ = {slot, call_time};
  return released;
}

void ClickMixer::Stop() {
  pending_.slot = -1;
  queued_.slot = -1;
  playing_.slot = -1;
}

void ClickMixer::Place(std::size_t frames) {
  Placement p;
  p.call_time = pending_.call_time;
  p.frame = frame_;
  const ClockFit& fit = clock_.Fit();
  // A call time an hour off is no time of ours (and would overflow below): play it now.
  constexpr std::int64_t kHour = 3'600'000'000'000;
  const bool sane = fit.ready && pending_.call_time > fit.ref_time - kHour && pending_.call_time < fit.ref_time + kHour;
  if (sane) p.target = fit.FrameAt(pending_.call_time + options_.latency_ns);
  if (options_.place_by_time && sane) {
    const auto target = static_cast<std::int64_t>(std::llround(p.target));
    if (target < frame_) {
      p.late = true;
    } else {
      // A call time far ahead is no beat we could hear; a second is as long as we hold one.
      p.frame = std::min(target, frame_ + static_cast<std::int64_t>(frames) + options_.format.rate);
    }
  }
  if (fit.ready) p.frame_time = fit.TimeOf(static_cast<double>(p.frame));
  p.jumps = fit.jumps;
  queued_ = {pending_.slot, p.frame};
  pending_.slot = -1;
  if (placements_.size() < placements_.capacity()) placements_.push_back(p);
}

void ClickMixer::Mix(float* out, std::size_t from, std::size_t to) {
  if (playing_.slot < 0 || from >= to) return;
  const Clip& clip = *slots_[playing_.slot];
  const std::int64_t offset = frame_ + static_cast<std::int64_t>(from) - playing_.start;
  const std::size_t total = clip.Frames();
  if (offset < 0 || static_cast<std::size_t>(offset) >= total) {
    playing_.slot = -1;
    return;
  }
  const std::size_t n = std::min(to - from, total - static_cast<std::size_t>(offset));
  const std::size_t ch = static_cast<std::size_t>(options_.format.channels);
  std::memcpy(out + from * ch, clip.samples.data() + static_cast<std::size_t>(offset) * ch,
              n * ch * sizeof(float));
  if (static_cast<std::size_t>(offset) + n >= total) playing_.slot = -1;
}

void ClickMixer::Render(float* out, std::size_t frames, std::int64_t now_ns) {
  clock_.AddCallback(now_ns, frame_);
  if (callbacks_.size() < callbacks_.capacity()) callbacks_.push_back({now_ns, frame_, clock_.Fit().jumps});
  if (pending_.slot >= 0) Place(frames);

  std::fill(out, out + frames * static_cast<std::size_t>(options_.format.channels), 0.0f);
  std::size_t pos = 0;
  const std::int64_t end = frame_ + static_cast<std::int64_t>(frames);
  if (queued_.slot >= 0 && queued_.start < end) {
    const auto at = static_cast<std::size_t>(std::max<std::int64_t>(queued_.start - frame_, 0));
    Mix(out, 0, at);
    playing_ = queued_;
    queued_.slot = -1;
    pos = at;
  }
  Mix(out, pos, frames);
  frame_ = end;
}

}  // namespace winapi
