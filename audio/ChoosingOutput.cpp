#include "audio/ChoosingOutput.h"

#include <chrono>

#include "winapi/Kernel.h"

namespace audio {

ChoosingOutput::ChoosingOutput(Choices choices) : choices_(std::move(choices)), thread_([this] { Run(); }) {}

ChoosingOutput::~ChoosingOutput() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

ClipFormat ChoosingOutput::Format() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_->Format() : choices_.format;
}

bool ChoosingOutput::Play(std::span<const std::byte> image, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  std::lock_guard lock(mutex_);
  played_ = true;
  last_play_ = call_time;
  if (!current_) return false;
  // The output changed between the caller's decode and here: rare, so decoded again on the spot.
  if (clip && !(clip->format == current_->Format())) clip = DecodeWav(image, current_->Format());
  return current_->Play(image, std::move(clip), call_time);
}

void ChoosingOutput::Stop() {
  std::lock_guard lock(mutex_);
  if (current_) current_->Stop();
}

OutputTiming ChoosingOutput::Timing() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_->Timing() : OutputTiming{};
}

std::vector<Placement> ChoosingOutput::TakePlacements() {
  std::lock_guard lock(mutex_);
  return current_ ? current_->TakePlacements() : std::vector<Placement>{};
}

std::vector<TimingRecord> ChoosingOutput::TakeReports(std::size_t room) {
  std::lock_guard lock(mutex_);
  return current_ ? current_->TakeReports(room) : std::vector<TimingRecord>{};
}

bool ChoosingOutput::OnServer() const {
  std::lock_guard lock(mutex_);
  return on_server_;
}

bool ChoosingOutput::Idle() const { return !played_ || winapi::CounterNow() - last_play_ >= choices_.beat_gap_ns; }

void ChoosingOutput::Note(const std::string& line) const {
  if (choices_.note) choices_.note(line);
}

bool ChoosingOutput::Install(std::unique_ptr<SoundOutput> next, bool server) {
  const ClipFormat format = next->Format();
  {
    std::unique_lock lock(mutex_);
    // The beat's own stop comes before each of its clicks, so only the gap after the last click
    // tells that no beat runs. Silence to a first output is no change a listener could hear.
    while (current_ && !Idle() && !stopping_) {
      wake_.wait_for(lock, std::chrono::nanoseconds(last_play_ + choices_.beat_gap_ns - winapi::CounterNow()));
    }
    if (stopping_) return false;
    current_.swap(next);
    on_server_ = server;
  }
  next.reset();  // the old output closes here, off the caller's thread and outside the lock
  if (choices_.changed) choices_.changed(format);
  return true;
}

void ChoosingOutput::Run() {
  Choices::Found found = choices_.server(true);
  if (found.output) {
    Install(std::move(found.output), true);
    return;  // the server's output comes back by itself after a restart
  }
  std::string why;
  std::unique_ptr<SoundOutput> fallback;
  if (found.hung) {
    why = "the sound server there does not answer";
  } else if (choices_.fallback) {
    fallback = choices_.fallback(&why);
  }
  if (fallback) {
    if (!Install(std::move(fallback), false)) return;
  } else {
    Note("silent: " + (found.hung ? why : "no sound server answers and " + (why.empty() ? "no sound device opens" : why)) +
         "; a sound server that answers later is used from the next Start");
  }
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::nanoseconds(choices_.retry_ns), [this] { return stopping_; })) return;
    }
    found = choices_.server(false);
    if (!found.output) continue;
    if (!Install(std::move(found.output), true)) return;
    Note("the sound server " + (found.name.empty() ? std::string() : "\"" + found.name + "\" ") +
         "answers now; the next Start plays through it");
    return;
  }
}

}  // namespace audio
