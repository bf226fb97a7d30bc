// The ending signals, raised in this process: each reaches the watch's descriptor, none ends the
// process while the watch lives, and they end it again once it is gone.
#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tests/support/FileTestSupport.h"
#include "winapi/Signals.h"

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(EndingSignals, EachSignalIsSeenOnTheDescriptorUntilDrained) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // A watch of its own each time: the one before must have handed the signals back cleanly.
    winapi::EndingSignals watch;
    ASSERT_GE(watch.fd(), 0);
    EXPECT_FALSE(Readable(watch.fd()));
    EXPECT_FALSE(watch.Drain());
    // Several before the loop looks count as one.
    ASSERT_EQ(std::raise(sig), 0);
    ASSERT_EQ(std::raise(sig), 0);
    EXPECT_TRUE(Readable(watch.fd()));
    EXPECT_TRUE(watch.Drain());
    EXPECT_FALSE(Readable(watch.fd()));
    EXPECT_FALSE(watch.Drain());
  }
}

// Enough signals to fill the socket: the handler's writes then fail, and the code the signal
// interrupted must still find its own errno. Once drained, the next signal is seen again.
TEST(EndingSignals, AFloodKeepsErrnoAndTheWatchGoesOn) {
  winapi::EndingSignals watch;
  ASSERT_GE(watch.fd(), 0);
  for (int i = 0; i < 20000; ++i) {
    errno = EDOM;
    std::raise(SIGTERM);
    ASSERT_EQ(errno, EDOM) << "after signal " << i;
  }
  EXPECT_TRUE(watch.Drain());
  EXPECT_FALSE(Readable(watch.fd()));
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

}  // namespace
