// What the counter's face is the same for on every platform: it counts nanoseconds, and it
// remembers per thread what the program last read.
#include "winapi/Kernel.h"
#include "winapi/KernelBackend.h"

namespace winapi {

namespace {
thread_local std::int64_t last_read = 0;
}  // namespace

bool QueryPerformanceFrequency(std::int64_t* frequency) {
  *frequency = 1'000'000'000;
  return true;
}

bool QueryPerformanceCounter(std::int64_t* count) {
  *count = ReadCounter();
  last_read = *count;
  return true;
}

std::int64_t CounterNow() { return ReadCounter(); }

std::int64_t LastCounterRead() { return last_read; }

}  // namespace winapi
