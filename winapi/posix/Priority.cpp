#include "winapi/Priority.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "winapi/Kernel.h"

namespace winapi {

namespace {

struct Brokerage {
  std::mutex mutex;
  PriorityBroker* broker = nullptr;
  // Threads that asked before a broker was installed.
  std::vector<std::int64_t> waiting;
};

Brokerage& State() {
  static Brokerage state;
  return state;
}

bool SetNice(std::int64_t tid, int nice) { return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

// The lowest niceness the nice limit lets an unprivileged user set: 20 less the limit.
int LowestAllowedNice() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
  return 20 - static_cast<int>(limit.rlim_cur);
}

// A thread that ended before the broker came must not be asked for: its id may be another's.
bool StillOurs(std::int64_t tid) { return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

}  // namespace

std::int64_t CurrentThreadId() { return static_cast<std::int64_t>(::syscall(SYS_gettid)); }

void RaiseThreadPriority() {
  const std::int64_t tid = CurrentThreadId();
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0 || now <= kTimeCriticalNice) return;
  // Where the user may, the kernel grants it at once, as sound servers try first too.
  if (SetNice(tid, kTimeCriticalNice)) return;
  const int lowest = LowestAllowedNice();
  if (lowest < now) SetNice(tid, lowest);
  Brokerage& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.broker) {
    state.broker->AskHighPriority(tid, kTimeCriticalNice);
  } else {
    state.waiting.push_back(tid);
  }
}

void SetPriorityBroker(PriorityBroker* broker) {
  Brokerage& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.broker = broker;
  if (!broker) return;
  for (const std::int64_t tid : state.waiting) {
    if (StillOurs(tid)) broker->AskHighPriority(tid, kTimeCriticalNice);
  }
  state.waiting.clear();
}

}  // namespace winapi
