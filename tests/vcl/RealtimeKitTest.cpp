// The broker against a RealtimeKit of the test's own on a private bus: what it sends, that its
// caller never waits for the answer, and that no bus, no RealtimeKit or a refusal end quietly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vcl/qt/RealtimeKit.h"

extern char** environ;

namespace {

// Waits for an event the loop of this thread brings; the bound only ends a test that failed.
template <class Predicate>
bool PumpUntil(Predicate done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10'000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A bus daemon of the test's own, on a socket in a folder of its own.
class PrivateBus {
 public:
  PrivateBus() {
    char folder[] = "/tmp/taktora-bus-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    socket_ = folder_ + "/bus";
    address_ = "unix:path=" + socket_;
    std::string address_arg = "--address=" + address_;
    // The socket's file appears before the daemon takes connections: it says its address on a
    // pipe once it does, so a connection made after that cannot be refused on a busy machine.
    int said[2];
    if (pipe(said) != 0) return;
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                               address_arg.data(), const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                               const_cast<char*>("--print-address=3"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, said[0]);
    posix_spawn_file_actions_adddup2(&actions, said[1], 3);
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(said[1]);
    // One line once it listens; nothing (end of file) if it fails.
    char c = 0;
    while (pid_ && read(said[0], &c, 1) == 1 && c != '\n') {
    }
    ready_ = c == '\n';
    close(said[0]);
  }
  ~PrivateBus() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
      unlink(socket_.c_str());
      rmdir(folder_.c_str());
    }
  }
  bool up() const { return pid_ && ready_; }
  const std::string& address() const { return address_; }

 private:
  std::string folder_, socket_, address_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

// RealtimeKit's name and object; records each call and answers it as told.
class FakeRealtimeKit : public QDBusVirtualObject {
 public:
  enum class Reply { kGrant, kRefuse, kHold };
  struct Call {
    QString interface, member, signature;
    QList<QVariant> args;
    uint sender_pid = 0;
  };

  FakeRealtimeKit(const std::string& address, Reply reply) : reply_(reply) {
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address), "fake-rtkit"));
    bus_->registerVirtualObject("/org/freedesktop/RealtimeKit1", this);
    registered_ = bus_->registerService("org.freedesktop.RealtimeKit1");
  }
  ~FakeRealtimeKit() override {
    bus_->unregisterObject("/org/freedesktop/RealtimeKit1");
    bus_.reset();
    QDBusConnection::disconnectFromBus("fake-rtkit");
  }
  bool registered() const { return registered_; }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    Call call{message.interface(), message.member(), message.signature(), message.arguments(),
              connection.interface()->servicePid(message.service()).value()};
    calls_.push_back(call);
    if (reply_ == Reply::kHold) {
      message.setDelayedReply(true);
      held_ = message;
      return true;
    }
    Answer(message);
    return true;
  }
  void ReleaseHeld() {
    if (held_) Answer(*held_, /*grant=*/true);
    held_.reset();
  }
  const std::vector<Call>& calls() const { return calls_; }

 private:
  void Answer(const QDBusMessage& message, bool grant = false) {
    if (grant || reply_ == Reply::kGrant) {
      bus_->send(message.createReply());
    } else {
      bus_->send(message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "refused"));
    }
  }

  Reply reply_;
  std::unique_ptr<QDBusConnection> bus_;
  bool registered_ = false;
  std::vector<Call> calls_;
  std::optional<QDBusMessage> held_;
};

struct Answers {
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, bool>> got;
  vcl::RealtimeKitBroker::Answer Recorder() {
    return [this](std::int64_t tid, bool granted) {
      std::lock_guard<std::mutex> lock(mutex);
      got.emplace_back(tid, granted);
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size();
  }
};

// Every Qt message of the test: the broker must print none.
std::vector<std::string>* printed = nullptr;
void Record(QtMsgType, const QMessageLogContext&, const QString& text) { printed->push_back(text.toStdString()); }

class RealtimeKitBrokerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "realtimekit_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    printed = &messages_;
    previous_ = qInstallMessageHandler(Record);
  }
  void TearDown() override {
    qInstallMessageHandler(previous_);
    printed = nullptr;
  }
  std::vector<std::string> messages_;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(RealtimeKitBrokerTest, AsksForTheGivenThreadAndNiceLevelAndIsGranted) {
  PrivateBus bus;
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon";
  FakeRealtimeKit rtkit(bus.address(), FakeRealtimeKit::Reply::kGrant);
  ASSERT_TRUE(rtkit.registered());
  Answers answers;
  {
    vcl::RealtimeKitBroker broker(bus.address(), answers.Recorder());
    // From a thread that is not Qt's, as the sound output's is.
    std::thread([&broker] { broker.AskHighPriority(4242, -11); }).join();
    ASSERT_TRUE(PumpUntil([&] { return answers.count() == 1; }));
  }
  ASSERT_EQ(rtkit.calls().size(), 1u);
  const auto& call = rtkit.calls()[0];
  EXPECT_EQ(call.interface, "org.freedesktop.RealtimeKit1");
  EXPECT_EQ(call.member, "MakeThreadHighPriority");
  // RealtimeKit's signature: the kernel's thread id as u64, the nice level as i32.
  EXPECT_EQ(call.signature, "ti");
  ASSERT_EQ(call.args.size(), 2);
  EXPECT_EQ(call.args[0].toULongLong(), 4242u);
  EXPECT_EQ(call.args[1].toInt(), -11);
  // RealtimeKit takes the thread to be one of the caller's process.
  EXPECT_EQ(call.sender_pid, static_cast<uint>(getpid()));
  EXPECT_EQ(answers.got, (std::vector<std::pair<std::int64_t, bool>>{{4242, true}}));
  EXPECT_EQ(messages_, std::vector<std::string>{});
}

// The asking thread is back while RealtimeKit still holds the request unanswered.
TEST_F(RealtimeKitBrokerTest, TheCallerIsBackBeforeTheAnswer) {
  PrivateBus bus;
  if (!bus.up()) GTEST_SKIP() << "no dbus-daemon";
  FakeRealtimeKit rtkit(bus.address(), FakeRealtimeKit::Reply::kHold);
  ASSERT_TRUE(rtkit.registered());
  Answers answers;
  vcl::RealtimeKitBroker broker(bus.address(), answers.Recorder());
  // The fake answers on this thread: a caller that waited for it would never be back.
  auto asked = std::async(std::launch::async, [&broker] { broker.AskHighPriority(7, -11); });
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_TRUE(PumpUntil([&] { return rtkit.calls().size() == 1; }));
  EXPECT_EQ(answers.count(), 0u);
  rtkit.ReleaseHeld();
  ASSERT_TRUE(PumpUntil([&] { return answers.count() == 1; }));
  EXPECT_EQ(answers.got[0], (std::pair<std::int64_t, bool>{7, true}));
}

// Where RealtimeKit cannot be had, the answer is "not granted" and nothing is printed.
TEST_F(RealtimeKitBrokerTest, NoBusNoServiceOrARefusalEndQuietly) {
  enum class Where { kNoBus, kNoService, kRefused };
  for (const Where where : {Where::kNoBus, Where::kNoService, Where::kRefused}) {
    SCOPED_TRACE(static_cast<int>(where));
    std::optional<PrivateBus> bus;
    std::string address = "unix:path=/nonexistent/taktora-no-bus";
    if (where != Where::kNoBus) {
      bus.emplace();
      if (!bus->up()) GTEST_SKIP() << "no dbus-daemon";
      address = bus->address();
    }
    std::optional<FakeRealtimeKit> rtkit;
    if (where == Where::kRefused) rtkit.emplace(address, FakeRealtimeKit::Reply::kRefuse);
    Answers answers;
    {
      vcl::RealtimeKitBroker broker(address, answers.Recorder());
      broker.AskHighPriority(11, -11);
      broker.AskHighPriority(12, -11);
      ASSERT_TRUE(PumpUntil([&] { return answers.count() == 2; }));
    }
    EXPECT_EQ(answers.got, (std::vector<std::pair<std::int64_t, bool>>{{11, false}, {12, false}}));
    EXPECT_EQ(messages_, std::vector<std::string>{});
  }
}

}  // namespace
