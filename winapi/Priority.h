#pragma once
// The desktop's way to a higher priority: a broker that asks on the program's behalf.
#include <cstdint>

namespace winapi {

// Asks the desktop (RealtimeKit on the system bus) to lower a thread's niceness. Called on any
// thread, with no lock of the caller's held; returns at once, the answer comes (or never comes)
// elsewhere.
class PriorityBroker {
 public:
  virtual ~PriorityBroker() = default;
  // tid: the kernel's id of a thread of this process.
  virtual void AskHighPriority(std::int64_t tid, int nice) = 0;
};

// Installs the broker; nullptr removes it, and returns only once no call into the old one is
// running. Threads that asked before a broker came (the sound output opens before the window's
// toolkit) are handed to it as it is installed.
void SetPriorityBroker(PriorityBroker* broker);

// Asks that the calling thread be run before ordinary ones on a busy machine: at once where the
// user may lower niceness (root, CAP_SYS_NICE, a nice limit); elsewhere as far as the nice limit
// allows, and the rest from the desktop through the installed PriorityBroker.
// Never waits for the desktop, never fails, never prints.
void RaiseThreadPriority();
inline constexpr int kTimeCriticalNice = -11;

// The calling thread's kernel id.
std::int64_t CurrentThreadId();

}  // namespace winapi
