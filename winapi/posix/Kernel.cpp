#include "winapi/Kernel.h"
#include "winapi/KernelBackend.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>

#include "winapi/Priority.h"

namespace winapi {

namespace {
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

std::int64_t ReadCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

void Sleep(std::uint32_t milliseconds) {
  // The thread that sleeps to keep time is the one the beat depends on. The default 50 us timer
  // slack is most of what a sleep overshoots here; a metronome wants its wake-ups on time more
  // than it wants the kernel to batch them, and on a busy machine it wants the processor first.
  static const bool timing_thread_set = [] {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    RaiseThreadPriority();
    return true;
  }();
  (void)timing_thread_set;

  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  due.tv_sec += milliseconds / 1000;
  due.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
  if (due.tv_nsec >= kNanosPerSecond) {
    due.tv_sec += 1;
    due.tv_nsec -= kNanosPerSecond;
  }
  // An absolute deadline, so a signal that interrupts the sleep does not lengthen it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
  }
}

std::string ModuleFileName() {
  std::array<char, 4096> buf{};
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace winapi
