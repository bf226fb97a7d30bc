#pragma once
// RealtimeKit, the desktop's broker of thread priority, asked over the system bus.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "winapi/Priority.h"

class QThread;

namespace vcl {

// Asks RealtimeKit (org.freedesktop.RealtimeKit1, MakeThreadHighPriority) from a thread of its
// own, so whoever asks never waits for the bus. Where there is no bus, or no RealtimeKit on it,
// or it refuses, the thread keeps what it had, and nothing is printed.
class RealtimeKitBroker final : public winapi::PriorityBroker {
 public:
  // Called on the broker's thread with each request's outcome.
  using Answer = std::function<void(std::int64_t tid, bool granted)>;

  // bus_address empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS, or the standard socket).
  // Needs a QCoreApplication.
  explicit RealtimeKitBroker(std::string bus_address = {}, Answer on_answer = {});
  ~RealtimeKitBroker() override;
  RealtimeKitBroker(const RealtimeKitBroker&) = delete;
  RealtimeKitBroker& operator=(const RealtimeKitBroker&) = delete;

  void AskHighPriority(std::int64_t tid, int nice) override;

 private:
  class Worker;
  std::unique_ptr<QThread> thread_;
  Worker* worker_ = nullptr;  // lives on thread_, deleted there as it ends
};

}  // namespace vcl
