/*
 * Keeps a list of events in place of making sound: a play or stop call appends one event, and the
 * query methods copy or count that list. One mutex guards both the list and the stop hook, so a
 * test may inspect events while another thread makes calls. Queries return copies or numbers, so a
 * result stays as it was when later calls arrive.
 */
#include "tests/support/RecordingSound.h"

#include <algorithm>
#include <iterator>

#include "winapi/Kernel.h"

namespace audio {

bool RecordingSound::Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  std::lock_guard lock(mutex_);
  Event e;
  e.kind = Event::Kind::kPlay;
  e.time = call_time;
  // The span only borrows the caller's memory, so the bytes are copied to outlive the call.
  e.bytes.assign(image.begin(), image.end());
  e.decoded = clip != nullptr;
  e.frames = clip ? clip->Frames() : 0;
  events_.push_back(std::move(e));
  // The event has been moved from by now, so the answer is read from the stored element, still
  // under the lock.
  return events_.back().decoded;
}

void RecordingSound::Stop() {
  // The layer's own read: the caller's last one still times its next click.
  const std::int64_t now = winapi::CounterNow();
  std::function<void()> on_stop;
  {
    // The hook is copied under the lock and run after its release. A hook that calls Events() or
    // OnStop() would otherwise deadlock, as the mutex is not recursive.
    std::lock_guard lock(mutex_);
    on_stop = on_stop_;
  }
  if (on_stop) on_stop();
  std::lock_guard lock(mutex_);
  Event e;
  e.kind = Event::Kind::kStop;
  e.time = now;
  events_.push_back(std::move(e));
}

std::vector<RecordingSound::Event> RecordingSound::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordingSound::Event> RecordingSound::Events(Event::Kind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> of_kind;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(of_kind),
               [kind](const Event& e) { return e.kind == kind; });
  return of_kind;
}

std::size_t RecordingSound::Clicks() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const Event& e) {
    return e.kind == Event::Kind::kPlay && e.decoded;
  }));
}

std::size_t RecordingSound::Plays() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      events_.begin(), events_.end(), [](const Event& e) { return e.kind == Event::Kind::kPlay; }));
}

std::size_t RecordingSound::Stops() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      events_.begin(), events_.end(), [](const Event& e) { return e.kind == Event::Kind::kStop; }));
}

void RecordingSound::OnStop(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  on_stop_ = std::move(action);
}

void RecordingSound::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace audio
