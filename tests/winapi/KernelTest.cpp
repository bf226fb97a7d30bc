// The counter counts nanoseconds whatever the system's own frequency, a sleep never ends before
// its time (how late it wakes is the beat benchmark's figure, not a test's), and the counter
// remembers, per thread, what the program last read from it; the layer's own reads leave that
// alone, so that a sound call can be timed by the read that decided on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "winapi/Kernel.h"

namespace {

TEST(Counter, CountsNanosecondsAsTheSteadyClockDoesAndSleepsNoShorterThanAsked) {
  std::int64_t frequency = 0;
  ASSERT_TRUE(winapi::QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency, 1'000'000'000);
  for (const std::uint32_t ms : {1u, 2u, 16u, 40u}) {
    SCOPED_TRACE(ms);
    const auto steady_before = std::chrono::steady_clock::now();
    const std::int64_t before = winapi::CounterNow();
    winapi::Sleep(ms);
    const std::int64_t after = winapi::CounterNow();
    const auto steady_after = std::chrono::steady_clock::now();
    const std::int64_t slept = after - before;
    const std::int64_t steady =
        std::chrono::duration_cast<std::chrono::nanoseconds>(steady_after - steady_before).count();
    EXPECT_GE(slept, std::int64_t{ms} * 1'000'000);
    // Both clocks timed the same span, the steady clock's reads just outside the counter's.
    EXPECT_LE(slept, steady + 1'000'000);
    EXPECT_GE(slept, steady * 9 / 10 - 1'000'000);
  }
}

TEST(Counter, NeverGoesBack) {
  std::int64_t last = winapi::CounterNow();
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t now = winapi::CounterNow();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(ModuleFileName, NamesThisTestProgram) {
  const std::string path = winapi::ModuleFileName();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.find("winapi_os_tests"), std::string::npos) << path;
}

TEST(CounterRead, OnlyTheProgramsReadOnItsOwnThreadCounts) {
  std::int64_t read = 0;
  ASSERT_TRUE(winapi::QueryPerformanceCounter(&read));
  EXPECT_EQ(winapi::LastCounterRead(), read);

  // The layer's own read, taken later, is not the program's.
  const std::int64_t own = winapi::CounterNow();
  EXPECT_GE(own, read);
  EXPECT_EQ(winapi::LastCounterRead(), read);

  // Another thread's reads are its own: a sound thread's never time this thread's calls.
  std::int64_t other_before = -1, other_read = 0, other_after = 0;
  std::thread([&] {
    other_before = winapi::LastCounterRead();
    winapi::QueryPerformanceCounter(&other_read);
    other_after = winapi::LastCounterRead();
  }).join();
  EXPECT_EQ(other_before, 0);
  EXPECT_EQ(other_after, other_read);
  EXPECT_GT(other_read, read);
  EXPECT_EQ(winapi::LastCounterRead(), read);
}

}  // namespace
