#include "winapi/Kernel.h"
#include "winapi/KernelBackend.h"

#include <windows.h>

#include <mmsystem.h>

#include <vector>

#include "winapi/Priority.h"
#include "winapi/win32/Text.h"
#include "winapi/win32/Wine.h"

namespace winapi {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t Frequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f{};
    ::QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : std::int64_t{1};
  }();
  return frequency;
}

// The system's counter in nanoseconds, split so the product never overflows (at 10 MHz a plain
// multiply would after about 29 years of uptime, at higher rates sooner).
std::int64_t Nanoseconds(std::int64_t ticks) {
  const std::int64_t f = Frequency();
  return ticks / f * kNanosPerSecond + ticks % f * kNanosPerSecond / f;
}

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// The thread's own timer: one that wakes within a fraction of a millisecond (Windows 10 1803
// and later) or, where there is none, a plain one with the system's tick lowered to 1 ms for
// as long as the program runs (the 15.6 ms default would make every beat late). Under Wine,
// none: Sleep itself, since Wine keeps waitable timers in its server, which wakes them up to
// 1.2 ms late, the later the longer the wait (more than the beat loop's margin), while its Sleep
// is the host's own, within 0.2 ms.
class SleepTimer {
 public:
  SleepTimer() {
    if (UnderWine()) return;
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) {
      static const bool tick_lowered = timeBeginPeriod(1) == TIMERR_NOERROR;
      (void)tick_lowered;
      timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
  }
  ~SleepTimer() {
    if (timer_ != nullptr) CloseHandle(timer_);
  }
  SleepTimer(const SleepTimer&) = delete;
  SleepTimer& operator=(const SleepTimer&) = delete;

  void Sleep(std::uint32_t milliseconds) {
    LARGE_INTEGER due{};
    // Relative, in 100 ns units.
    due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000;
    if (timer_ == nullptr || !SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      ::Sleep(milliseconds);
      return;
    }
    WaitForSingleObject(timer_, INFINITE);
  }

 private:
  HANDLE timer_ = nullptr;
};

}  // namespace

// Wine says it is there by an export of its ntdll.
bool UnderWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

std::int64_t ReadCounter() {
  LARGE_INTEGER ticks{};
  ::QueryPerformanceCounter(&ticks);
  return Nanoseconds(static_cast<std::int64_t>(ticks.QuadPart));
}

void Sleep(std::uint32_t milliseconds) {
  // The thread that sleeps to keep time is the one the beat depends on.
  static const bool timing_thread_set = [] {
    RaiseThreadPriority();
    return true;
  }();
  (void)timing_thread_set;
  thread_local SleepTimer timer;
  timer.Sleep(milliseconds);
}

std::string ModuleFileName() {
  // The path may be longer than MAX_PATH; the call says so by filling the buffer whole.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace winapi
