// The counter remembers, per thread, what the program last read from it; the layer's own reads
// leave that alone, so that a sound call can be timed by the read that decided on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "winapi/Kernel.h"

namespace {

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
