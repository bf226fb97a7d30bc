// Where the kernel refuses a user the priority, the thread is handed to the desktop's broker,
// by its own kernel id, whether the broker was there when it asked or came later. Each case runs
// in a child process of its own, as an unprivileged user: the broker and the niceness are the
// process's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "winapi/Kernel.h"
#include "winapi/Priority.h"

namespace {

class RecordingBroker : public winapi::PriorityBroker {
 public:
  void AskHighPriority(std::int64_t tid, int nice) override {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.emplace_back(tid, nice);
  }
  std::vector<std::pair<std::int64_t, int>> Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::int64_t, int>> asked_;
};

int NiceOf(std::int64_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

// As nobody, whom the kernel refuses a lower niceness (no capability, no nice limit).
void BecomeUnprivileged() {
  if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(90);
  if (setpriority(PRIO_PROCESS, 0, -1) == 0) _exit(91);  // this user may lower niceness itself
}

// Runs body in a child as an unprivileged user; the child's exit code is body's.
void AsUnprivileged(int (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BecomeUnprivileged();
        _exit(body());
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPriority, RefusedThreadIsHandedToTheBrokerByItsKernelId) {
  AsUnprivileged([]() -> int {
    RecordingBroker broker;
    winapi::SetPriorityBroker(&broker);
    std::int64_t tid = 0;
    std::thread([&tid] {
      tid = winapi::CurrentThreadId();
      winapi::RaiseThreadPriority();
    }).join();
    winapi::SetPriorityBroker(nullptr);
    const auto asked = broker.Asked();
    if (asked.size() != 1) return 1;
    if (asked[0].first != tid || tid == getpid()) return 2;
    if (asked[0].second != winapi::kTimeCriticalNice) return 3;
    return 0;
  });
}

TEST(ThreadPriority, ThreadsThatAskedBeforeTheBrokerCameAreHandedToIt) {
  AsUnprivileged([]() -> int {
    // One thread asks and stays, as the sound output's does; one asks and ends.
    std::promise<void> done;
    std::shared_future<void> release = done.get_future().share();
    std::promise<std::int64_t> staying_id;
    std::thread staying([&] {
      winapi::RaiseThreadPriority();
      staying_id.set_value(winapi::CurrentThreadId());
      release.wait();
    });
    const std::int64_t staying_tid = staying_id.get_future().get();
    std::thread([] { winapi::RaiseThreadPriority(); }).join();

    RecordingBroker broker;
    winapi::SetPriorityBroker(&broker);
    const auto at_install = broker.Asked();
    // Handed over once: a broker installed again later gets nothing more.
    winapi::SetPriorityBroker(nullptr);
    RecordingBroker second;
    winapi::SetPriorityBroker(&second);
    winapi::SetPriorityBroker(nullptr);
    done.set_value();
    staying.join();

    if (at_install.size() != 1) return 1;
    if (at_install[0].first != staying_tid || at_install[0].second != winapi::kTimeCriticalNice) return 2;
    if (!second.Asked().empty()) return 3;
    return 0;
  });
}

// The kernel's grant needs no broker: where the user may lower niceness, nothing is asked.
TEST(ThreadPriority, WhereTheKernelGrantsItTheBrokerIsNotAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "root lowers niceness itself; others may not";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RecordingBroker broker;
        winapi::SetPriorityBroker(&broker);
        int nice = 0;
        std::thread([&nice] {
          winapi::RaiseThreadPriority();
          nice = NiceOf(winapi::CurrentThreadId());
        }).join();
        winapi::SetPriorityBroker(nullptr);
        _exit(nice == winapi::kTimeCriticalNice && broker.Asked().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
