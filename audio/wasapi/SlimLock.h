#pragma once
// A lock whose waits stay inside the process (a slim reader/writer lock, taken exclusively).
// With MinGW's threads a std::mutex that another thread holds is waited for on an event, and
// under Wine every wait and every wake on an event goes through Wine's server, which answers
// nobody for tens of milliseconds whenever it saves the registry. The render thread shares its
// lock with the caller's thread: neither may wait on that server for it.
namespace audio {

class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

  void lock() noexcept;
  void unlock() noexcept;

 private:
  void* srw_ = nullptr;  // an SRWLOCK, whose unlocked state is a null pointer
};

}  // namespace audio
