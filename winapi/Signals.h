#pragma once
// The requests to end the program that the system sends a process: on Linux the signals
// SIGTERM, SIGHUP and SIGINT; on Windows a console's Ctrl+C, Ctrl+Break and close, and the
// log-off and shut-down a console program is told of. Each is turned into a waitable that the
// program's event loop watches, so the ending runs on that loop's thread and not inside a
// signal handler or the system's handler thread.
#include <cstdint>
#include <memory>

namespace winapi {

// What an event loop waits on: a descriptor that turns readable (poll, QSocketNotifier) on
// Linux; the HANDLE of an event that turns signalled (MsgWaitForMultipleObjects) on Windows.
using Waitable = std::intptr_t;
inline constexpr Waitable kNoWaitable = -1;

// One at a time: the handler tells the watch that exists. While it lives, the ending requests
// no longer end the process; afterwards they do again. Where the system ends the process as
// soon as its handler returns (a console closed, a log-off or shut-down on Windows), the
// handler returns only once the watch is gone, so the program's ending runs first: destroy the
// watch when the ending is done.
class EndingSignals {
 public:
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Ready once a request has come; kNoWaitable when none could be had, and then the requests
  // are left as they were.
  Waitable waitable() const;
  // Takes away what the requests left, without blocking; true when any had come. Several
  // before one drain count as one.
  bool Drain();

 private:
  // The backend's own state.
  struct Pipe;
  std::unique_ptr<Pipe> pipe_;
};

}  // namespace winapi
