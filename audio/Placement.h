#pragma once
// Where a click goes in an output's stream: at the frame that its call time plus one fixed
// latency maps to on the output's clock, so the clicks keep the spacing of their calls. Each
// output supplies the clock: a line from the monotonic clock to the stream's frames.
#include <cmath>
#include <cstdint>

namespace audio {

struct ClockFit {
  bool ready = false;
  double frames_per_second = 0;  // the stream's real rate, as the output measured it
  std::int64_t ref_time = 0;     // ns, monotonic
  double ref_frame = 0;          // the frame the line puts at ref_time
  int jumps = 0;                 // times the output saw its stream jump or stall so far

  double FrameAt(std::int64_t time_ns) const {
    return ref_frame + static_cast<double>(time_ns - ref_time) * 1e-9 * frames_per_second;
  }
  // ns, monotonic; relative to ref_time first to keep the precision of the small difference
  double TimeOf(double frame) const {
    return static_cast<double>(ref_time) + (frame - ref_frame) / frames_per_second * 1e9;
  }
};

struct Placement {
  std::int64_t call_time = 0;  // ns, monotonic, as Play got it
  std::int64_t frame = 0;      // stream frame that gets the clip's first frame
  double target = NAN;         // frame that call_time + latency maps to; NaN: no clock yet
  bool late = false;           // the target could no longer be changed: started at the earliest
  bool dropped = false;        // so late it would sound among the next beats: not started
  int jumps = 0;               // jumps the clock had seen by then
};

// earliest: the first frame the output can still change; latest: as far ahead as it holds a
// click. Without a ready clock the click starts at the earliest frame.
Placement Place(const ClockFit& clock, std::int64_t call_time, std::int64_t latency_ns, std::int64_t earliest,
                std::int64_t latest);

}  // namespace audio
