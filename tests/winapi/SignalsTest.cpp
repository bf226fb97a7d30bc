// The ending requests, raised in this process: each reaches the watch's waitable, none ends the
// process while the watch lives, and they end it again once it is gone.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tests/support/FileTestSupport.h"
#include "winapi/Signals.h"

namespace {

#ifdef _WIN32
bool Ready(winapi::Waitable w, DWORD wait_ms = 0) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(w), wait_ms) == WAIT_OBJECT_0;
}

// A console of the test's own: run with its output to a pipe, the program has none to be sent
// a Ctrl+C.
void OwnConsole() {
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
}

std::atomic<int> g_passed_on{0};
// Registered before any watch, so called after the watch's handler, and only when that one
// passes the request on, as it does once the watch is gone.
BOOL WINAPI LastHandler(DWORD) {
  g_passed_on.fetch_add(1);
  return TRUE;
}

// Ctrl+C reaches the watch on the system's handler thread: the waitable turns ready, nothing
// further is called, and the process goes on. Without the watch the request passes on again.
// (Wine sends a whole console only Ctrl+C; Ctrl+Break takes the same path.)
TEST(EndingSignals, ConsoleCtrlCIsSeenOnTheWaitableUntilDrainedAndPassedOnOnceTheWatchIsGone) {
  ASSERT_NO_FATAL_FAILURE(OwnConsole());
  ASSERT_TRUE(SetConsoleCtrlHandler(LastHandler, TRUE));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      // A watch of its own each time: the one before must have handed the requests back cleanly.
      winapi::EndingSignals watch;
      ASSERT_NE(watch.waitable(), winapi::kNoWaitable);
      EXPECT_FALSE(Ready(watch.waitable()));
      EXPECT_FALSE(watch.Drain());
      ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
      ASSERT_TRUE(Ready(watch.waitable(), 10000));
      EXPECT_TRUE(watch.Drain());
      EXPECT_FALSE(Ready(watch.waitable()));
      EXPECT_FALSE(watch.Drain());
      EXPECT_EQ(g_passed_on.load(), round);
    }
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    for (int i = 0; i < 1000 && g_passed_on.load() == round; ++i) ::Sleep(10);
    EXPECT_EQ(g_passed_on.load(), round + 1);
  }
  SetConsoleCtrlHandler(LastHandler, FALSE);
}
#else
bool Readable(winapi::Waitable fd) {
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(EndingSignals, EachSignalIsSeenOnTheDescriptorUntilDrained) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // A watch of its own each time: the one before must have handed the signals back cleanly.
    winapi::EndingSignals watch;
    ASSERT_GE(watch.waitable(), 0);
    EXPECT_FALSE(Readable(watch.waitable()));
    EXPECT_FALSE(watch.Drain());
    // Several before the loop looks count as one.
    ASSERT_EQ(std::raise(sig), 0);
    ASSERT_EQ(std::raise(sig), 0);
    EXPECT_TRUE(Readable(watch.waitable()));
    EXPECT_TRUE(watch.Drain());
    EXPECT_FALSE(Readable(watch.waitable()));
    EXPECT_FALSE(watch.Drain());
  }
}

// Enough signals to fill the socket: the handler's writes then fail, and the code the signal
// interrupted must still find its own errno. Once drained, the next signal is seen again.
TEST(EndingSignals, AFloodKeepsErrnoAndTheWatchGoesOn) {
  winapi::EndingSignals watch;
  ASSERT_GE(watch.waitable(), 0);
  for (int i = 0; i < 20000; ++i) {
    errno = EDOM;
    std::raise(SIGTERM);
    ASSERT_EQ(errno, EDOM) << "after signal " << i;
  }
  EXPECT_TRUE(watch.Drain());
  EXPECT_FALSE(Readable(watch.waitable()));
  std::raise(SIGINT);
  EXPECT_TRUE(watch.Drain());
}

TEST(EndingSignals, TheyEndTheProcessAgainOnceTheWatchIsGone) {
  const int code = filetest::RunInChild(
      [] {
        {
          winapi::EndingSignals watch;
          std::raise(SIGTERM);
          std::raise(SIGINT);
          if (!watch.Drain()) return 2;
        }
        std::raise(SIGHUP);
        return 0;
      },
      /*unprivileged=*/false);
  // Killed by SIGTERM or SIGINT: the watch did not hold them; 0: SIGHUP was left caught.
  EXPECT_EQ(code, 128 + SIGHUP);
}

#endif

}  // namespace
