#pragma once
// Stand-ins for the kernel's counter and sleep calls, on the monotonic clock.
#include <cstdint>

namespace winapi {

// Counts per second of the counter: nanoseconds, so the count is the monotonic clock itself.
bool QueryPerformanceFrequency(std::int64_t* frequency);
bool QueryPerformanceCounter(std::int64_t* count);
// The counter's value, for callers that want it as a value.
std::int64_t CounterNow();

// Suspends the calling thread; nothing else runs on it meanwhile. The first call readies the
// thread for keeping time (as RaiseThreadPriority, and the least timer slack).
void Sleep(std::uint32_t milliseconds);

// Asks that the calling thread be run before ordinary ones on a busy machine: at once where the
// user may lower niceness (root, CAP_SYS_NICE, a nice limit); elsewhere as far as the nice limit
// allows, and the rest from the desktop through the installed PriorityBroker (Priority.h).
// Never waits for the desktop, never fails, never prints.
void RaiseThreadPriority();
inline constexpr int kTimeCriticalNice = -11;

}  // namespace winapi
