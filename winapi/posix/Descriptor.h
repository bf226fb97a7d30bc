#pragma once
// The POSIX backend's owned file descriptor.
#include <utility>

namespace winapi {

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now: 0, or the errno of a close that failed, for a file whose last write must be
  // known to have gone through.
  int Close();

 private:
  int fd_;
};

}  // namespace winapi
