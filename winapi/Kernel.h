#pragma once
// Stand-ins for the kernel's counter and sleep calls, on the monotonic clock.
#include <cstdint>
#include <string>

namespace winapi {

// Counts per second of the counter: nanoseconds, so the count is the monotonic clock itself.
bool QueryPerformanceFrequency(std::int64_t* frequency);
bool QueryPerformanceCounter(std::int64_t* count);
// The counter's value, for this layer's own use: unlike QueryPerformanceCounter it leaves the
// calling thread's last read (below) alone.
std::int64_t CounterNow();
// What QueryPerformanceCounter last returned on the calling thread; 0 before its first call. A
// sound call made just after a read is timed by it: the caller decided on the sound then.
std::int64_t LastCounterRead();

// Suspends the calling thread; nothing else runs on it meanwhile. The first call readies the
// thread for keeping time (as RaiseThreadPriority in Priority.h, and the least timer slack).
void Sleep(std::uint32_t milliseconds);

// The full path of the running program's file; empty when the system cannot say.
std::string ModuleFileName();

}  // namespace winapi
