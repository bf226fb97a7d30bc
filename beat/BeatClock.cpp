#include "beat/BeatClock.h"

#include <algorithm>

#include "vcl/SysUtils.h"

namespace beat {

namespace {

constexpr std::uint32_t kPassSleepMs = 50;
const std::string kStart = "Start";
const std::string kStop = "Stop";

// Sets BeatsPerMinute from the box's value and, when it lies within the box's range, the
// interval from it.
void ApplyTempo(ClockFields f, ClockHost& host) {
  f.BeatsPerMinute = host.BeatRateValue();
  if (f.BeatsPerMinute > host.BeatRateMaxValue() || f.BeatsPerMinute < host.BeatRateMinValue()) return;
  f.BeatInterval = IntervalRule(f.CounterFrequency, f.BeatsPerMinute);
}

}  // namespace

std::int64_t IntervalRule(std::int64_t counter_frequency, std::int32_t beats_per_minute) {
  return (counter_frequency * 60) / beats_per_minute;
}

std::uint32_t CappedSleepMs(std::int64_t counts_left, std::int64_t counter_frequency,
                            std::int64_t margin_counts) {
  if (counter_frequency <= 0 || counts_left <= margin_counts) return 0;
  const std::int64_t ms = (counts_left - margin_counts) * 1000 / counter_frequency;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, kPassSleepMs));
}

void StartBtnClick(ClockFields f, ClockHost& host) {
  if (host.StartCaption() != kStart) {
    host.SetStartCaption(kStart);
    host.StopSound();
    f.Tag = 1;
    return;
  }

  f.Tag = 0;
  host.SetStartCaption(kStop);
  f.CounterFrequency = host.QueryPerformanceFrequency();
  f.BeatsPerMinute = host.BeatRateValue();
  // The box is always left, and so clamped, before a click reaches here; should a tempo outside
  // the range get through anyway, it is held to the range rather than divided by.
  const std::int32_t lowest = std::max(host.BeatRateMinValue(), 1);
  const std::int32_t highest = std::max(host.BeatRateMaxValue(), lowest);
  f.BeatsPerMinute = std::clamp(f.BeatsPerMinute, lowest, highest);
  f.BeatInterval = IntervalRule(f.CounterFrequency, f.BeatsPerMinute);
  const std::int64_t sleep_threshold = f.CounterFrequency / 20;
  const std::int64_t sleep_margin = f.CounterFrequency * kSleepMarginMicros / 1'000'000;
  const std::int64_t finish_limit = f.CounterFrequency * kFinishLimitMicros / 1'000'000;
  const std::int64_t stall_guard =
      f.CounterFrequency * std::clamp<std::int64_t>(host.PumpStallMicros(), 0, kStallGuardLimitMicros) / 1'000'000;
  std::int64_t last_beat = host.QueryPerformanceCounter();
  host.StartClick();

  // A pass that neither clicks nor sleeps costs its pump and little else: the time from its
  // counter read to the next pass's says what a pump costs now.
  std::int64_t pumped_from = -1;
  std::int64_t pump_cost = 0;  // at most finish_limit
  while (f.Tag == 0) {
    std::int64_t now = host.QueryPerformanceCounter();
    if (pumped_from >= 0) pump_cost = std::clamp<std::int64_t>(now - pumped_from, 0, finish_limit);
    pumped_from = now;
    std::int64_t elapsed = now - last_beat;
    if (elapsed < f.BeatInterval && f.BeatInterval - elapsed < std::max(pump_cost, stall_guard)) {
      // The beat falls due before another pump would be over, or before one the message system
      // holds up would be, and would be found late by the rest of it; nothing but a handler
      // changes the interval, so wait for it here: asleep to the margin, then on the counter.
      if (const std::uint32_t ms = CappedSleepMs(f.BeatInterval - elapsed, f.CounterFrequency, sleep_margin); ms > 0) {
        host.Sleep(ms);
        elapsed = (now = host.QueryPerformanceCounter()) - last_beat;
      }
      while (elapsed < f.BeatInterval) elapsed = (now = host.QueryPerformanceCounter()) - last_beat;
    }
    if (elapsed >= f.BeatInterval) {
      host.StopSound();
      host.StartClick();
      last_beat = now;
      pumped_from = -1;
    } else if (elapsed > sleep_threshold) {
      // The full 50 ms would carry the pass past the beat and stretch every interval to the
      // next multiple of a sleep; stop short of it and let the following passes find it.
      std::uint32_t ms = CappedSleepMs(f.BeatInterval - elapsed, f.CounterFrequency, sleep_margin);
      // Nor past the stall guard: the pump after it is the last before the beat, and the
      // messages wait no longer than a sleep.
      if (stall_guard > 0) ms = std::min(ms, CappedSleepMs(f.BeatInterval - elapsed - stall_guard, f.CounterFrequency, 0));
      if (ms > 0) {
        host.Sleep(ms);
        pumped_from = -1;
      }
    }
    host.ProcessMessages();
  }
}

void BeatRateChange(ClockFields f, ClockHost& host) {
  // Partial entries on the way to a tempo, an empty box, 0 and a lone sign change nothing.
  if (vcl::StrToIntDef(host.BeatRateText(), -1) <= 0) return;
  ApplyTempo(f, host);
}

void BeatRateClick(ClockFields f, ClockHost& host) { ApplyTempo(f, host); }

void FormCloseQuery(ClockFields f, bool& CanClose) {
  f.Tag = 1;
  CanClose = true;
}

}  // namespace beat
