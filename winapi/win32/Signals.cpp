// A console program hears of its ending through the console's control handler, which the
// system calls on a thread of its own. The handler only counts the request and sets an event
// that the event loop waits on. For a console's close, a log-off and a shut-down the process is
// ended as soon as the handler returns, so there it waits until the watch is gone: the program
// has done its ending by then.
#include "winapi/Signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace winapi {

namespace {

std::mutex g_mutex;
// The event of the watch that exists; null when there is none.
HANDLE g_ready = nullptr;
std::atomic<int> g_count{0};
// Set while no watch exists. Made with the first watch and kept: a handler may still be
// waiting on it as the watch goes.
HANDLE g_gone = nullptr;

BOOL WINAPI OnControl(DWORD type) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_ready == nullptr) return FALSE;
    g_count.fetch_add(1);
    SetEvent(g_ready);
  }
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(g_gone, INFINITE);
  }
  return TRUE;
}

}  // namespace

struct EndingSignals::Pipe {
  HANDLE ready = nullptr;
};

EndingSignals::EndingSignals() : pipe_(std::make_unique<Pipe>()) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_gone == nullptr) g_gone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (g_gone == nullptr) return;
  // Manual reset: the loop's wait leaves it set, and Drain clears it.
  pipe_->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pipe_->ready == nullptr) return;
  if (!SetConsoleCtrlHandler(OnControl, TRUE)) {
    CloseHandle(pipe_->ready);
    pipe_->ready = nullptr;
    return;
  }
  g_count.store(0);
  ResetEvent(g_gone);
  g_ready = pipe_->ready;
}

EndingSignals::~EndingSignals() {
  if (pipe_->ready == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ready = nullptr;
  }
  // A handler that waits is let go first: the system may hold its list of handlers while one
  // runs, and the removal below would wait on it.
  SetEvent(g_gone);
  SetConsoleCtrlHandler(OnControl, FALSE);
  CloseHandle(pipe_->ready);
}

Waitable EndingSignals::waitable() const {
  return pipe_->ready != nullptr ? reinterpret_cast<Waitable>(pipe_->ready) : kNoWaitable;
}

bool EndingSignals::Drain() {
  if (pipe_->ready == nullptr) return false;
  // Cleared before the count is taken: a request that comes in between sets it again and is
  // seen by the next drain.
  ResetEvent(pipe_->ready);
  return g_count.exchange(0) > 0;
}

}  // namespace winapi
