/*
 * Turns SIGTERM, SIGHUP and SIGINT into a descriptor that a thread can wait on. The handler writes
 * one byte into a socket pair; waitable() gives out the read end, and Drain() empties it and tells
 * whether a signal came.
 */
#include "winapi/Signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "winapi/posix/Descriptor.h"

namespace winapi {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Only writes a byte: whatever the signal asks for runs on the thread that watches.
void OnEndingSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_write_fd.load(), &byte, 1);
  errno = saved;
}

}  // namespace

struct EndingSignals::Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

EndingSignals::EndingSignals() : pipe_(std::make_unique<Pipe>()) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return;
  pipe_->read = FileDescriptor(fds[0]);
  pipe_->write = FileDescriptor(fds[1]);
  // Stored before the handlers go in, so the first signal already finds a descriptor to write to.
  g_write_fd.store(pipe_->write.get());
  for (const int sig : kEndingSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
}

EndingSignals::~EndingSignals() {
  if (!pipe_->read.valid()) return;
  // The default actions come back before the descriptor is withdrawn and closed.
  for (const int sig : kEndingSignals) std::signal(sig, SIG_DFL);
  g_write_fd.store(-1);
}

Waitable EndingSignals::waitable() const { return pipe_->read.valid() ? pipe_->read.get() : kNoWaitable; }

bool EndingSignals::Drain() {
  // The socket is non-blocking, so the loop ends once it is empty; several signals give one true.
  bool came = false;
  char buf[64];
  while (::read(pipe_->read.get(), buf, sizeof buf) > 0) came = true;
  return came;
}

}  // namespace winapi
