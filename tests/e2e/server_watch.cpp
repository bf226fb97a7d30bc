// Says when Wine's server held its callers up. Every Windows program waits on that one process
// for its messages and its waits, so while it is busy (its periodic registry save, above all) a
// key pressed meanwhile reaches the program late; the tests that time the program from a key
// press take such a hold-up out of what they blame on the program.
// Each pass times one call that the server answers at once (a wait on an event, without a
// timeout); one that took kHeldMs or more is written out as "held START MS" as soon as it returns,
// START in nanoseconds of the performance counter (under Wine the host's raw monotonic clock).
#include <windows.h>

#include <cstdio>

constexpr double kHeldMs = 10.0;

int main() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return 2;
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  for (;;) {
    QueryPerformanceCounter(&a);
    WaitForSingleObject(event, 0);
    QueryPerformanceCounter(&b);
    const double ms = static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
    if (ms >= kHeldMs) {
      const double start_ns = static_cast<double>(a.QuadPart) * 1e9 / static_cast<double>(f.QuadPart);
      std::printf("held %lld %.1f\n", static_cast<long long>(start_ns), ms);
      std::fflush(stdout);
    }
    // The host's own sleep under Wine: the server is not asked between passes.
    Sleep(2);
  }
}
