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
  // The rate over the long run, where the output knows one steadier than the line's own (which
  // follows the stream's rate closely, and with it the noise of a few reports); 0: none.
  double steady_frames_per_second = 0;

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
  bool followed = false;       // counted from the click before it (PlaceAfter), not from the clock
};

// earliest: the first frame the output can still change; latest: as far ahead as it holds a
// click. Without a ready clock the click starts at the earliest frame.
Placement Place(const ClockFit& clock, std::int64_t call_time, std::int64_t latency_ns, std::int64_t earliest,
                std::int64_t latest);

// The click before, as PlaceAfter placed it: what the next one counts from.
struct PlacedBefore {
  bool ready = false;
  std::int64_t call_time = 0;
  double target = 0;  // unrounded, so the rounding of one click never moves the next
  double rate = 0;    // frames a second the clicks count at
  std::int64_t latency_ns = 0;
  int jumps = 0;
};

struct FollowRules {
  // Longer between two calls and the next starts from the clock: a new run.
  std::int64_t max_gap_ns = 2'000'000'000;
  // Further than this from the clock's own target: the stream moved in a way the clock did not
  // call a jump; start from the clock.
  std::int64_t max_off_ns = 2'000'000;
  // Each click is drawn this share of the way toward the clock's target, and the rate the clicks
  // count at a quarter of its square (a loop damped just enough not to overshoot): so the delay
  // cannot drift off the clock's, and of the clock's noise from click to click an eighth is heard.
  double pull = 1.0 / 8;
  // ...but by no more than this (ns; 0: no bound), and the rate by as much as that draw moves it:
  // a line that moves by milliseconds from one click to the next is then caught up with over
  // many clicks, and none is heard moved by more than this.
  std::int64_t max_draw_ns = 0;
  // A jump of the clock that moved its target by no more than max_off_ns is counted through, as
  // the clock of a device whose reports come in coarse, irregular steps calls jumps where they
  // only wandered; a real jump moves it by what the stream slipped, a period or more.
  bool across_jumps = false;
};

// A click placed from the one before it: that one's target plus the time between the two calls
// at the rate the clicks count at, drawn toward where the clock itself puts it (as Place) by the
// rules above. A line fitted to timing reports moves by some frames from one report to the next,
// and its rate with it; two clicks placed each on its own line would be heard that much off their
// calls' spacing. The first click, and one after a jump of the clock (but see across_jumps), a
// change of latency, a long pause or with the clock too far off, goes where the clock puts it,
// and counts on at the clock's steady rate (its own where it has none). A target gone by starts
// at the earliest frame, as with Place; the click after it still counts from that target.
// *after: what the next click counts from (may be &last).
Placement PlaceAfter(const PlacedBefore& last, const ClockFit& clock, std::int64_t call_time,
                     std::int64_t latency_ns, std::int64_t earliest, std::int64_t latest, PlacedBefore* after,
                     const FollowRules& rules = {});

}  // namespace audio
