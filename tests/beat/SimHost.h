#pragma once
// A simulated window and platform for the beat clock: time moves only when the clock sleeps or
// a pass does its work, and the pump runs events scripted for given moments.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "beat/BeatClock.h"
#include "vcl/SysUtils.h"

class SimHost : public beat::ClockHost {
 public:
  struct Event {
    std::int64_t at;
    std::function<void()> action;
    bool done = false;
  };

  explicit SimHost(std::int64_t frequency) : frequency_(frequency) {}

  // The window's fields, as the form holds them.
  std::int32_t Tag = 0;
  std::int64_t CounterFrequency = 0;
  std::int64_t BeatInterval = 0;
  std::int32_t BeatsPerMinute = 0;
  beat::ClockFields Fields() { return {Tag, CounterFrequency, BeatInterval, BeatsPerMinute}; }

  std::string caption = "Start";
  std::string tempo_text = "120";

  // What each pass's pump costs, and how far past its length each sleep runs.
  std::int64_t pass_cost = 0;
  std::int64_t sleep_overshoot = 0;
  // What a counter read costs when it follows another with nothing between, at least a count:
  // a loop that spins on the counter sees it move.
  std::int64_t read_cost = 1;
  // What the host says of its pump's stalls, and one stall of the message system: a pump that
  // runs at any time in [stall_from, stall_from + stall_length) ends only when it is over.
  std::int64_t pump_stall_micros = 0;
  std::int64_t stall_from = -1;
  std::int64_t stall_length = 0;
  // When set, counter readings come from this list in turn (the last one repeats).
  std::vector<std::int64_t> scripted_readings;

  std::int64_t now = 0;
  std::vector<std::int64_t> clicks;      // counter time of each click call
  std::vector<std::int64_t> stops;       // counter time of each stop call
  std::vector<std::uint32_t> sleeps;     // length of each sleep
  int pumps = 0;
  // The longest time awake between the end of one pump and the start of the next, and the
  // longest time between them asleep or awake.
  std::int64_t longest_unpumped = 0;
  std::int64_t longest_gap = 0;
  std::vector<Event> events;
  // Runs inside the pump of the given pass number (1-based), independent of time.
  std::function<void(int pump)> on_pump;

  void At(std::int64_t time, std::function<void()> action) { events.push_back({time, std::move(action)}); }
  std::int64_t Seconds(double s) const { return static_cast<std::int64_t>(s * static_cast<double>(frequency_)); }

  std::int64_t QueryPerformanceFrequency() override { return frequency_; }
  std::int64_t QueryPerformanceCounter() override {
    if (!scripted_readings.empty()) {
      const std::size_t i = std::min(reading_++, scripted_readings.size() - 1);
      now = scripted_readings[i];
    } else if (spinning_) {
      now += std::max<std::int64_t>(read_cost, 1);
    }
    spinning_ = true;
    return now;
  }
  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    const std::int64_t length = static_cast<std::int64_t>(ms) * frequency_ / 1000 + sleep_overshoot;
    now += length;
    slept_ += length;
    spinning_ = false;
  }
  void StopSound() override {
    spinning_ = false;
    stops.push_back(now);
  }
  void StartClick() override {
    spinning_ = false;
    clicks.push_back(now);
  }
  void ProcessMessages() override {
    ++pumps;
    spinning_ = false;
    longest_unpumped = std::max(longest_unpumped, now - pumped_at_ - slept_);
    longest_gap = std::max(longest_gap, now - pumped_at_);
    slept_ = 0;
    const std::int64_t done = now + pass_cost;
    if (stall_from >= 0 && now < stall_from + stall_length && done > stall_from)
      now = std::max(done, stall_from + stall_length);
    else
      now = done;
    if (on_pump) on_pump(pumps);
    for (auto& e : events) {
      if (!e.done && now >= e.at) {
        e.done = true;
        e.action();
      }
    }
    pumped_at_ = now;
  }
  std::string StartCaption() override { return caption; }
  void SetStartCaption(const std::string& c) override { caption = c; }
  std::string BeatRateText() override { return tempo_text; }
  std::int32_t BeatRateValue() override { return vcl::StrToIntDef(tempo_text, 40); }
  std::int32_t BeatRateMinValue() override { return 40; }
  std::int32_t BeatRateMaxValue() override { return 240; }
  std::int64_t PumpStallMicros() override { return pump_stall_micros; }

  // The handlers, as the window binds them.
  void PressStart() { beat::StartBtnClick(Fields(), *this); }
  void TempoChanged() { beat::BeatRateChange(Fields(), *this); }
  void TempoClicked() { beat::BeatRateClick(Fields(), *this); }
  bool CloseQuery() {
    bool can_close = false;
    beat::FormCloseQuery(Fields(), can_close);
    return can_close;
  }

 private:
  std::int64_t frequency_;
  std::size_t reading_ = 0;
  std::int64_t pumped_at_ = 0;
  std::int64_t slept_ = 0;
  bool spinning_ = false;
};
