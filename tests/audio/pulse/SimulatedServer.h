#pragma once
// A sound server that plays a Scheduler's write-ahead stream, in simulated time: it reads the stream's queue as its
// own clock runs, plays what it read, asks for more, and reports its timing the way a
// PulseAudio-protocol server does. Everything a test does to it (a latency step, a change of the
// graph period, a queue that runs dry, a stall of playback, a clock running fast) shows in where
// the clicks are heard.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/Scheduler.h"

namespace sim {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000 * kMs;

struct Server {
  double rate = 48000;  // frames its clock plays per monotonic second
  // 0: reports lie on a line, with the sink reading ahead in blocks (PulseAudio). Otherwise the
  // graph period in frames: the read index moves in steps of it, one period ahead of playback,
  // which the reports count as the sink's latency (PipeWire).
  int period = 0;
  // Periods it reads beyond the one playing, at most: pipewire-pulse 0.3.65 with a null sink
  // reads between one and two ahead, and says nothing of it.
  int periods_ahead = 1;
  int block = 256;             // PulseAudio: how far ahead the sink reads, at most
  double configured = 256;     // the sink latency the server says it configured
  bool reports_latency = true; // false: the reports say the sink holds nothing
  bool keeps_timeline = true;  // a queue run dry plays silence in step; false: playback waits
  // Uncorked, the stream plays again this long after the request: at the server's next period,
  // or once a suspended sink has woken.
  std::int64_t resume_ns = 0;
  // For the first 200 ms after that it reads this many frames further ahead, as a server does
  // that fills its graph as it starts.
  double resume_burst = 0;
};

class Simulation {
 public:
  static constexpr std::int64_t kStep = 250'000;  // ns of simulated time per tick
  static constexpr std::int64_t kStart = 100 * kSecond;

  Simulation(const Server& server, std::int64_t seconds, std::int64_t latency_ns = 0) : server_(server) {
    audio::Scheduler::Options o;
    o.format = {48000, 1};
    o.latency_ns = latency_ns;
    stream_ = std::make_unique<audio::Scheduler>(o, nullptr);
    frames_.assign(static_cast<std::size_t>((seconds + 2) * 48000 * 2), 0.0f);
    played_.assign(frames_.size(), 0.0f);
    // A marker first sample, so the sample heard says exactly where a click starts.
    click_ = std::make_shared<audio::Clip>();
    click_->format = o.format;
    click_->samples.assign(120, 0.25f);
    click_->samples[0] = 1.0f;
    now_ = kStart;
    Fill();
  }

  // What tests change while it runs.
  Server& Change() { return server_; }
  // Playback stops for `ns` (the server waits for data, or stalls): everything after plays later.
  void StallPlayback(std::int64_t ns) { stall_until_ = now_ + ns; }
  // The client answers no requests for `ns`: the queue may run dry.
  void StarveFor(std::int64_t ns) { starve_until_ = now_ + ns; }
  // As the output does: the stream is corked once it says it may go quiet, and the server's word
  // on where it stopped comes back at once (false: only the cork goes, the answer is lost).
  void CorkWhenIdle(bool tell_where = true) {
    cork_when_idle_ = true;
    tell_where_ = tell_where;
  }
  // While corked, the sink suspends: the output hears that the stream's timing changed, and the
  // sink, woken, plays from what it had read, dropping what it held ahead of playback.
  void SuspendSink() {
    stream_->TimingChanged();
    playback_ = Taken() - 1e-3;  // just short of it, so that nothing more counts as read
  }
  bool Corked() const { return corked_; }
  std::int64_t CorkedAt() const { return corked_at_; }
  // The calls so far are done with: the next Run starts a schedule of its own.
  void EndCalls() { next_call_ = -1; }

  // Runs until `until` (ns after the start), calling Play every `interval` from `first_call`.
  void Run(std::int64_t until, std::int64_t interval, std::int64_t first_call) {
    if (next_call_ < 0) next_call_ = kStart + first_call;
    interval_ = interval;
    while (now_ < kStart + until) Tick();
  }
  // Runs on without clicks.
  void Idle(std::int64_t until) {
    const std::int64_t keep = next_call_;
    next_call_ = -1;
    while (now_ < kStart + until) Tick();
    next_call_ = keep < 0 ? keep : std::max(keep, now_);
  }

  struct Heard {
    std::int64_t call;   // ns
    double heard = NAN;  // ns at which its first frame was played; NaN: never
    double Delay() const { return heard - static_cast<double>(call); }
  };
  // Every call, with when its click was heard: the moment playback passed the click's first
  // frame, if that frame was played as the click's.
  std::vector<Heard> Clicks() const {
    std::vector<Heard> out;
    for (std::size_t k = 0; k < calls_.size(); ++k) {
      Heard h{calls_[k]};
      const auto f = static_cast<std::size_t>(placed_[k]);
      if (f < played_.size() && played_[f] == 1.0f) h.heard = TimeOfPlay(static_cast<double>(f));
      out.push_back(h);
    }
    return out;
  }
  audio::Scheduler& Stream() { return *stream_; }
  std::int64_t Now() const { return now_; }

 private:
  // Where playback stands: frames heard so far.
  double Playback() const { return playback_; }
  double Taken() const {
    const double burst = !corked_ && now_ < burst_until_ ? server_.resume_burst : 0;
    if (server_.period > 0) {
      const double q = server_.period;
      return (std::floor(playback_ / q) + server_.periods_ahead) * q + burst;
    }
    return (std::floor(playback_ / server_.block) + 1) * server_.block + burst;
  }

  void Fill() {
    // The client keeps the queue at 100 ms, asking in pieces of about half.
    const auto taken = static_cast<std::int64_t>(Taken());
    while (written_ - taken <= 4800 - 2272 && written_ + 2272 <= static_cast<std::int64_t>(frames_.size())) {
      std::vector<float> buf(2272);
      stream_->Next(buf.size(), buf.data());
      for (std::size_t i = 0; i < buf.size(); ++i) {
        const auto f = static_cast<std::size_t>(written_ + static_cast<std::int64_t>(i));
        // Frames the server went past while the queue was dry are dropped on arrival.
        if (static_cast<std::int64_t>(f) >= taken_so_far_) frames_[f] = buf[i];
      }
      written_ += static_cast<std::int64_t>(buf.size());
    }
  }

  void Report() {
    // Read is read: a period that shortens under a server reading periods ahead leaves it where it
    // was until playback catches up.
    const double taken = server_.periods_ahead > 1 ? std::max(Taken(), static_cast<double>(taken_so_far_)) : Taken();
    // What the sink holds: PulseAudio counts it to the frame; PipeWire says what it had at the
    // period's start, a whole period, so its reports step with the period.
    double latency = server_.period > 0 ? server_.period : taken - Playback();
    if (!server_.reports_latency) latency = 0;
    // Timestamps a few microseconds off, as the server's clock reading and ours are.
    noise_ = noise_ * 1103515245u + 12345u;
    const double jitter = (static_cast<double>((noise_ >> 8) & 0xFFFF) / 65536.0 - 0.5) * 10'000;
    stream_->Report(now_ + static_cast<std::int64_t>(jitter), taken, latency,
                    server_.reports_latency ? server_.configured : 0);
    // As the output does: often while the stream settles and where reports scatter over a
    // period, seldom where they do not.
    std::int64_t period = stream_->Tight() ? 20 * kMs : 8 * kMs;
    if (now_ - settling_since_ < 300 * kMs) period = 4 * kMs;
    next_report_ = now_ + period * 3 / 4 + static_cast<std::int64_t>((noise_ >> 4) % static_cast<unsigned>(period / 2));
  }

  void Tick() {
    now_ += kStep;
    if (corked_ && resume_at_ >= 0 && now_ >= resume_at_) {
      corked_ = false;
      resume_at_ = -1;
      burst_until_ = now_ + 200 * kMs;
    }
    // Playback, unless it stalls; a queue run dry stalls it too where the timeline is not kept.
    const bool dry = static_cast<std::int64_t>(Taken()) > written_;
    const bool stalled = corked_ || now_ < stall_until_ || (dry && !server_.keeps_timeline);
    if (!stalled) playback_ += server_.rate * static_cast<double>(kStep) / 1e9;
    time_of_.push_back({now_, playback_});
    // The server reads what it has not read yet, as it stands now.
    const auto taken = static_cast<std::int64_t>(Taken());
    for (; taken_so_far_ < taken && taken_so_far_ < static_cast<std::int64_t>(played_.size()); ++taken_so_far_) {
      const auto f = static_cast<std::size_t>(taken_so_far_);
      played_[f] = taken_so_far_ < written_ ? frames_[f] : 0.0f;
    }
    if (now_ >= starve_until_) Fill();
    // A corked stream is not asked about: the output stops asking once it corks.
    if (!paused_ && now_ >= next_report_) {
      Report();
      if (cork_when_idle_ && stream_->IdleAt(now_)) {
        stream_->Pause(now_);
        paused_ = corked_ = true;
        corked_at_ = now_;
        if (tell_where_) stream_->PausedAt(Taken());
      }
    }
    if (next_call_ >= 0 && now_ >= next_call_) {
      Call(next_call_);
      next_call_ += interval_;
    }
  }

  void Call(std::int64_t call_time) {
    audio::Scheduler::Released released;
    audio::Placement p;
    const bool waking = stream_->Paused();
    const auto change = stream_->Play(click_, call_time, now_, &released, &p);
    if (waking) {
      // The change goes first, then the uncork; the output asks for reports often again.
      paused_ = false;
      resume_at_ = now_ + server_.resume_ns;
      settling_since_ = now_;
      next_report_ = now_;
    }
    calls_.push_back(call_time);
    placed_.push_back(p.frame);
    // Sent again: only what the server has not read yet can still change.
    if (!change.Empty()) {
      const std::int64_t to = stream_->Rendered();
      std::vector<float> buf(static_cast<std::size_t>(to - change.from));
      stream_->Render({change.from, to}, buf.data());
      for (std::int64_t f = std::max(change.from, taken_so_far_); f < to; ++f)
        frames_[static_cast<std::size_t>(f)] = buf[static_cast<std::size_t>(f - change.from)];
    }
  }

  // When frame f was played: the moment playback passed it.
  double TimeOfPlay(double f) const {
    auto it = std::lower_bound(time_of_.begin(), time_of_.end(), f,
                               [](const std::pair<std::int64_t, double>& a, double v) { return a.second < v; });
    if (it == time_of_.begin() || it == time_of_.end()) return NAN;
    const auto& [t1, p1] = *it;
    const auto& [t0, p0] = *(it - 1);
    return static_cast<double>(t0) + (f - p0) / (p1 - p0) * static_cast<double>(t1 - t0);
  }

  Server server_;
  std::unique_ptr<audio::Scheduler> stream_;
  std::shared_ptr<audio::Clip> click_;
  std::vector<float> frames_;  // what the client sent, by frame
  std::vector<float> played_;  // what the server played, by frame
  std::vector<std::pair<std::int64_t, double>> time_of_;
  std::vector<std::int64_t> calls_;
  std::vector<std::int64_t> placed_;
  std::int64_t now_ = 0;
  double playback_ = 0;
  std::int64_t written_ = 0;
  std::int64_t taken_so_far_ = 0;
  std::int64_t next_report_ = 0;
  std::int64_t next_call_ = -1;
  std::int64_t interval_ = 0;
  std::int64_t stall_until_ = 0;
  std::int64_t starve_until_ = 0;
  std::int64_t settling_since_ = kStart;
  bool cork_when_idle_ = false;
  bool tell_where_ = true;
  bool paused_ = false;  // as the output sees it
  bool corked_ = false;  // as the server does: playing nothing until resume_at_
  std::int64_t corked_at_ = -1;
  std::int64_t resume_at_ = -1;
  std::int64_t burst_until_ = 0;
  unsigned noise_ = 7;
};

}  // namespace sim
