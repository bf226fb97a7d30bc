#pragma once
// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT), turned into data on a
// descriptor that the program's event loop watches, so the ending runs on that loop's thread
// and not inside a signal handler.
#include <memory>

namespace winapi {

// One at a time: the handler writes to the watch that exists. While it lives, the ending
// signals no longer end the process; afterwards they do again.
class EndingSignals {
 public:
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Readable once one of the signals has come; negative when no descriptor could be had, and
  // then the signals are left as they were.
  int fd() const;
  // Reads away what the signals wrote, without blocking; true when any had come. Several
  // signals before one drain count as one.
  bool Drain();

 private:
  // The backend's pair of ends.
  struct Pipe;
  std::unique_ptr<Pipe> pipe_;
};

}  // namespace winapi
