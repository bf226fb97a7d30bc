// What the counter's face is the same for on every platform: it counts nanoseconds.
#include "winapi/Kernel.h"

namespace winapi {

bool QueryPerformanceFrequency(std::int64_t* frequency) {
  *frequency = 1'000'000'000;
  return true;
}

std::int64_t CounterNow() {
  std::int64_t count = 0;
  QueryPerformanceCounter(&count);
  return count;
}

}  // namespace winapi
