/*
 * Sends thread priority requests over D-Bus from a thread of the broker's own. AskHighPriority
 * posts each request to a worker living on that thread, which opens the bus at the first one,
 * calls without blocking and passes on the outcome once a reply, an error or the timeout comes.
 * Destroying the broker ends the event loop and waits until the worker is gone.
 */
#include "vcl/qt/RealtimeKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QThread>

#include <atomic>

namespace vcl {

namespace {
constexpr char kService[] = "org.freedesktop.RealtimeKit1";
constexpr char kPath[] = "/org/freedesktop/RealtimeKit1";
// RealtimeKit answers in about a millisecond; a bus that holds the request longer is let go.
constexpr int kReplyTimeoutMs = 5000;
// Qt keeps connections by name for the whole process; a fresh number per worker stops two brokers
// from sharing or closing one connection.
std::atomic<int> connection_count{0};
}  // namespace

class RealtimeKitBroker::Worker : public QObject {
 public:
  Worker(std::string bus_address, Answer on_answer)
      : address_(QString::fromStdString(bus_address)),
        on_answer_(std::move(on_answer)),
        name_(QStringLiteral("taktora-rtkit-%1").arg(connection_count.fetch_add(1))) {}

  ~Worker() override {
    if (tried_) QDBusConnection::disconnectFromBus(name_);
  }

  void Ask(std::int64_t tid, int nice) {
    QDBusConnection bus = Bus();
    if (!bus.isConnected()) return Tell(tid, false);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("MakeThreadHighPriority"));
    call << QVariant::fromValue(static_cast<quint64>(tid)) << QVariant::fromValue(static_cast<qint32>(nice));
    // The watcher is the worker's child, so a call still pending at shutdown is dropped with it
    // and gets no answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyTimeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, tid](QDBusPendingCallWatcher* w) {
      Tell(tid, !w->isError());
      w->deleteLater();
    });
  }

 private:
  // Connected on the first request, on this thread: a bus that is slow to answer holds no one.
  QDBusConnection Bus() {
    if (!tried_) {
      // Set before the attempt, so a failed connection is not tried again: later requests find it
      // closed and are answered false.
      tried_ = true;
      if (address_.isEmpty()) {
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_);
      } else {
        QDBusConnection::connectToBus(address_, name_);
      }
    }
    return QDBusConnection(name_);
  }

  void Tell(std::int64_t tid, bool granted) {
    if (on_answer_) on_answer_(tid, granted);
  }

  const QString address_;
  const Answer on_answer_;
  const QString name_;
  bool tried_ = false;
};

RealtimeKitBroker::RealtimeKitBroker(std::string bus_address, Answer on_answer)
    : thread_(std::make_unique<QThread>()), worker_(new Worker(std::move(bus_address), std::move(on_answer))) {
  thread_->setObjectName(QStringLiteral("priority"));
  worker_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();
}

RealtimeKitBroker::~RealtimeKitBroker() {
  thread_->quit();
  // A QThread must not be destroyed while running, so this comes before thread_ goes.
  thread_->wait();
}

void RealtimeKitBroker::AskHighPriority(std::int64_t tid, int nice) {
  // A posted event: safe from any thread, Qt's or not, and it never waits.
  Worker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker, tid, nice] { worker->Ask(tid, nice); }, Qt::QueuedConnection);
}

}  // namespace vcl
