#pragma once
// What the audio callback does, without the device: one voice, each sound started at the frame
// its call time plus a fixed latency maps to, so that sounds keep the spacing of their calls
// instead of snapping to buffer boundaries.
//
// Not thread-safe by itself: the output holds the audio lock around Start, Stop and the readers;
// Render runs in the callback, which SDL runs under that same lock. Render never allocates or
// frees: clips are released only by Start, on the caller's thread.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "winapi/FrameClock.h"
#include "winapi/WavClip.h"

namespace winapi {

struct Placement {
  std::int64_t call_time = 0;  // ns, monotonic, as Start got it
  std::int64_t frame = 0;      // stream frame that got the clip's first frame
  double target = NAN;         // frame that call_time + latency maps to; NaN: no fit yet
  double frame_time = NAN;     // ns, monotonic: when `frame` is due by the fit at that moment
  bool late = false;           // the target was already rendered: started at the callback's first frame
  int jumps = 0;               // jumps the clock had seen by then
};

// One callback as the clock saw it.
struct CallbackRecord {
  std::int64_t time = 0;   // ns, monotonic, on entry
  std::int64_t frame = 0;  // frames rendered before it
  int jumps = 0;           // jumps the clock had seen after it
};

class ClickMixer {
 public:
  struct Options {
    ClipFormat format;
    std::int64_t latency_ns = 0;
    bool place_by_time = true;  // false: start at the next callback, for comparison
    FrameClock::Options clock;
  };

  explicit ClickMixer(const Options& options);

  // Replaces the sound: the one playing goes on until the new one's start frame. A sound placed
  // but not yet started is dropped. Returns a clip no longer needed, to be released by the caller
  // once the lock is let go.
  std::shared_ptr<const Clip> Start(std::shared_ptr<const Clip> clip, std::int64_t call_time);
  // Silence from the next callback on.
  void Stop();

  // Fills frames * channels floats; now_ns: when the callback was entered.
  void Render(float* out, std::size_t frames, std::int64_t now_ns);

  const ClockFit& Fit() const { return clock_.Fit(); }
  std::int64_t FramesRendered() const { return frame_; }
  bool Busy() const { return pending_.slot >= 0 || queued_.slot >= 0 || playing_.slot >= 0; }
  // Swaps the placements recorded so far for `fresh` (give it capacity: Render only appends
  // within the capacity it finds, never allocating).
  void SwapPlacements(std::vector<Placement>& fresh) { placements_.swap(fresh); }
  // The same for the callbacks, for measurements of the clock itself.
  void SwapCallbacks(std::vector<CallbackRecord>& fresh) { callbacks_.swap(fresh); }

 private:
  struct Pending {
    int slot = -1;
    std::int64_t call_time = 0;
  };
  struct Voice {
    int slot = -1;
    std::int64_t start = 0;  // stream frame of the clip's first frame
  };
  void Place(std::size_t frames);
  void Mix(float* out, std::size_t from, std::size_t to);

  Options options_;
  FrameClock clock_;
  std::shared_ptr<const Clip> slots_[3];
  Pending pending_;
  Voice queued_;
  Voice playing_;
  std::int64_t frame_ = 0;
  std::vector<Placement> placements_;
  std::vector<CallbackRecord> callbacks_;
};

}  // namespace winapi
