#pragma once
// The beat clock: the Start/Stop handler with its beat loop, the tempo events and the close
// query. It knows the window and the platform only through ClockHost, so it runs without a
// window; the window supplies the real host, tests a simulated one.
#include <cstdint>
#include <string>

namespace beat {

class ClockHost {
 public:
  virtual ~ClockHost() = default;

  // Counter and sleep.
  virtual std::int64_t QueryPerformanceFrequency() = 0;
  virtual std::int64_t QueryPerformanceCounter() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // The sound call: the stop form, and the click form on the sound buffer's block, whose
  // address is taken afresh at every call.
  virtual void StopSound() = 0;
  virtual void StartClick() = 0;
  // Dispatches every waiting message; other handlers run inside it.
  virtual void ProcessMessages() = 0;
  // How long the message system may hold a pump up by itself (0: it does not).
  virtual std::int64_t PumpStallMicros() { return 0; }

  // The window's controls.
  virtual std::string StartCaption() = 0;
  virtual void SetStartCaption(const std::string& caption) = 0;
  virtual std::string BeatRateText() = 0;
  virtual std::int32_t BeatRateValue() = 0;
  virtual std::int32_t BeatRateMinValue() = 0;
  virtual std::int32_t BeatRateMaxValue() = 0;
};

// The window's fields that the clock shares with the handlers nested in its passes.
struct ClockFields {
  std::int32_t& Tag;
  std::int64_t& CounterFrequency;
  std::int64_t& BeatInterval;
  std::int32_t& BeatsPerMinute;
};

// (frequency * 60) div tempo, in 64 bits, truncated toward zero.
std::int64_t IntervalRule(std::int64_t counter_frequency, std::int32_t beats_per_minute);

// How long a pass that finds the beat not yet due may sleep: 50 ms, cut so that the sleep ends
// a margin before the beat falls due; 0 when less than the margin and a millisecond is left.
std::uint32_t CappedSleepMs(std::int64_t counts_left, std::int64_t counter_frequency,
                            std::int64_t margin_counts);

// How far ahead of the beat a sleep is made to end: more than a sleep commonly overshoots, so
// the beat is not late for it; the pass after the sleep spins the rest of the way.
inline constexpr std::int64_t kSleepMarginMicros = 1000;

// A pass whose beat falls due sooner than the last pump took waits for it without pumping, for
// at most this long: a pump may cost a tenth of a millisecond (under Wine each look at the queue
// asks its server), and a beat found after it would be late by up to that, every beat.
inline constexpr std::int64_t kFinishLimitMicros = 1000;

// A pass whose beat falls due within the pump stall the host reports, at most this long, sleeps
// and waits for it without pumping: a pump held up across the beat would find it late.
inline constexpr std::int64_t kStallGuardLimitMicros = 50'000;

void StartBtnClick(ClockFields f, ClockHost& host);
void BeatRateChange(ClockFields f, ClockHost& host);
void BeatRateClick(ClockFields f, ClockHost& host);
void FormCloseQuery(ClockFields f, bool& CanClose);

}  // namespace beat
