// A session manager of the X desktop, small but speaking the real protocol (XSMP over ICE, through
// libSM), so the program's toolkit talks to it as it would to the desktop's. It accepts every
// client on its local socket, answers what clients ask whenever they ask, and sends the requests
// a log-off sends when its standard input says so, one command a line:
//
//   client   waits for a client to register (10 s at most): "client" or "none"
//   save     asks the client to save for a log-off: "saved ok" or "saved failed" once it is done,
//            "none" without a client or an answer
//   cancel   tells the client the log-off was called off: "ok"
//   die      ends the session: "ok"
//
// It first prints "address ADDRESS" (for SESSION_MANAGER), or "failed REASON" and ends; it ends
// at the end of its input.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

class FakeSessionManager {
 public:
  FakeSessionManager() {
    IceSetIOErrorHandler([](IceConn) {});  // libICE's own handler ends the process
    // A client that has gone must fail the write, not end the manager.
    std::signal(SIGPIPE, SIG_IGN);
    IceSetErrorHandler([](IceConn, Bool, int, unsigned long, int, int, IcePointer) {});
    SmsSetErrorHandler([](SmsConn, Bool, int, unsigned long, int, int, SmPointer) {});
    if (!SmsInitialize("taktora-tests", "1", NewClient, this, AcceptHost, sizeof error_, error_)) return;
    if (!IceListenForConnections(&count_, &objs_, sizeof error_, error_)) return;
    for (int i = 0; i < count_; ++i) {
      char* id = IceGetListenConnectionString(objs_[i]);
      // Clients are local: only the socket in the file system is offered.
      if (id && std::string(id).rfind("local/", 0) == 0 && !listen_) {
        listen_ = objs_[i];
        address_ = id;
      }
      std::free(id);
      IceSetHostBasedAuthProc(objs_[i], AcceptHost);
    }
  }
  // Closing the listeners takes their sockets out of the file system.
  ~FakeSessionManager() {
    if (objs_) IceFreeListenObjs(count_, objs_);
  }

  bool Ready() const { return listen_ != nullptr; }
  const char* Error() const { return error_[0] ? error_ : "no local socket"; }
  // The address a client finds the manager by, for SESSION_MANAGER.
  const std::string& Address() const { return address_; }

  // Handles what arrives until done() holds or the time is up; returns done().
  bool PumpUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) Pump(20);
    return done();
  }

  // The client that registered last, once there is one.
  bool WaitClient(double seconds = 10) {
    return PumpUntil([this] { return client_ != nullptr; }, seconds);
  }
  // Asks the client to save for a log-off, as the desktop does before it ends the session; true
  // once the client says it is done.
  bool SaveYourselfForShutdown(bool* success = nullptr) {
    if (!client_) return false;
    const int before = saves_done_;
    SmsSaveYourself(client_, SmSaveBoth, True, SmInteractStyleErrors, False);
    const bool done = PumpUntil([&] { return saves_done_ > before; });
    if (success) *success = last_save_ok_;
    return done;
  }
  // The user called the log-off off.
  void ShutdownCancelled() {
    if (client_) SmsShutdownCancelled(client_);
    Pump(0);
  }
  // The session ends.
  void Die() {
    if (client_) SmsDie(client_);
    Pump(0);
  }

  // Handles what arrives for up to timeout_ms; returns whether fd (a command's) is readable.
  bool Pump(int timeout_ms, int fd = -1) {
    std::vector<pollfd> fds{{IceGetListenConnectionNumber(listen_), POLLIN, 0}, {fd, POLLIN, 0}};
    for (IceConn c : conns_) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;
    if (fds[0].revents & POLLIN) {
      IceAcceptStatus status;
      if (IceConn c = IceAcceptConnection(listen_, &status)) conns_.push_back(c);
    }
    // A message may close its own connection, so the list polled is a copy.
    const std::vector<IceConn> polled = conns_;
    for (std::size_t i = 2; i < fds.size(); ++i) {
      IceConn c = polled[i - 2];
      if (!fds[i].revents || std::find(conns_.begin(), conns_.end(), c) == conns_.end()) continue;
      if (IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) Drop(c);
    }
    return fds[1].revents != 0;
  }

 private:
  // libICE frees the name itself.
  static Bool AcceptHost(char*) { return True; }

  void Drop(IceConn c) {
    std::erase(conns_, c);
    if (client_ && SmsGetIceConnection(client_) == c) {
      SmsCleanUp(client_);
      client_ = nullptr;
    }
    IceSetShutdownNegotiation(c, False);
    IceCloseConnection(c);
  }

  static Status NewClient(SmsConn, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char**) {
    auto* self = static_cast<FakeSessionManager*>(data);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    cb->register_client = {[](SmsConn c, SmPointer d, char* previous) -> Status {
                             std::free(previous);
                             static_cast<FakeSessionManager*>(d)->client_ = c;
                             return SmsRegisterClientReply(c, SmsGenerateClientID(c));
                           },
                           self};
    cb->interact_request = {[](SmsConn c, SmPointer, int) { SmsInteract(c); }, self};
    cb->interact_done = {[](SmsConn, SmPointer, Bool) {}, self};
    cb->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, self};
    cb->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, self};
    cb->save_yourself_done = {[](SmsConn, SmPointer d, Bool ok) {
                                auto* s = static_cast<FakeSessionManager*>(d);
                                s->last_save_ok_ = ok;
                                ++s->saves_done_;
                              },
                              self};
    cb->close_connection = {[](SmsConn c, SmPointer d, int count, char** reasons) {
                              SmFreeReasons(count, reasons);
                              auto* s = static_cast<FakeSessionManager*>(d);
                              if (s->client_ == c) s->client_ = nullptr;
                              IceConn ice = SmsGetIceConnection(c);
                              SmsCleanUp(c);
                              std::erase(s->conns_, ice);
                              IceSetShutdownNegotiation(ice, False);
                              IceCloseConnection(ice);
                            },
                            self};
    cb->set_properties = {[](SmsConn, SmPointer, int n, SmProp** props) {
                            for (int i = 0; i < n; ++i) SmFreeProperty(props[i]);
                            std::free(props);
                          },
                          self};
    cb->delete_properties = {[](SmsConn, SmPointer, int n, char** names) {
                               for (int i = 0; i < n; ++i) std::free(names[i]);
                               std::free(names);
                             },
                             self};
    cb->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, self};
    return 1;
  }

  char error_[256] = "";
  int count_ = 0;
  IceListenObj* objs_ = nullptr;
  IceListenObj listen_ = nullptr;
  std::string address_;
  std::vector<IceConn> conns_;
  SmsConn client_ = nullptr;
  int saves_done_ = 0;
  bool last_save_ok_ = false;
};

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main() {
  FakeSessionManager manager;
  if (!manager.Ready()) {
    std::printf("failed %s\n", manager.Error());
    return 1;
  }
  std::printf("address %s\n", manager.Address().c_str());
  std::fflush(stdout);
  // Between commands the clients are still answered: the toolkit waits for its replies.
  std::string input;
  for (;;) {
    if (!manager.Pump(20, STDIN_FILENO)) continue;
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return 0;
    input.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      const std::string command = input.substr(0, end);
      if (command == "client") {
        Say(manager.WaitClient() ? "client" : "none");
      } else if (command == "save") {
        bool ok = false;
        Say(!manager.SaveYourselfForShutdown(&ok) ? "none" : ok ? "saved ok" : "saved failed");
      } else if (command == "cancel") {
        manager.ShutdownCancelled();
        Say("ok");
      } else if (command == "die") {
        manager.Die();
        Say("ok");
      } else {
        Say("unknown");
      }
    }
  }
}
