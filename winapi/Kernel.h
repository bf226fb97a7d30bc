#pragma once
// Stand-ins for the kernel's counter and sleep calls, on the monotonic clock.
#include <cstdint>

namespace winapi {

// Counts per second of the counter: nanoseconds, so the count is the monotonic clock itself.
bool QueryPerformanceFrequency(std::int64_t* frequency);
bool QueryPerformanceCounter(std::int64_t* count);

// Suspends the calling thread; nothing else runs on it meanwhile.
void Sleep(std::uint32_t milliseconds);

}  // namespace winapi
