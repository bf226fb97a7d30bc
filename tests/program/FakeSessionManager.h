#pragma once
// A session manager of the X desktop, small but speaking the real protocol (XSMP over ICE, through
// libSM), so the program's toolkit talks to it as it would to the desktop's. It accepts every
// client on its local socket, answers what clients ask, and sends the requests a log-off sends.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace program {

class FakeSessionManager {
 public:
  // One per test process: libSM's manager side is set up once and for good.
  static FakeSessionManager& Get() {
    static FakeSessionManager manager;
    return manager;
  }

  bool Ready() const { return listen_ != nullptr; }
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
  // Forgets the client, whatever state it left.
  void Reset() {
    Pump(0);
    client_ = nullptr;
  }

 private:
  FakeSessionManager() {
    IceSetIOErrorHandler([](IceConn) {});  // libICE's own handler ends the process
    // A client that has gone must fail the write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    IceSetErrorHandler([](IceConn, Bool, int, unsigned long, int, int, IcePointer) {});
    SmsSetErrorHandler([](SmsConn, Bool, int, unsigned long, int, int, SmPointer) {});
    char error[256] = "";
    if (!SmsInitialize("taktora-tests", "1", NewClient, this, AcceptHost, sizeof error, error)) return;
    int count = 0;
    IceListenObj* objs = nullptr;
    if (!IceListenForConnections(&count, &objs, sizeof error, error)) return;
    for (int i = 0; i < count; ++i) {
      char* id = IceGetListenConnectionString(objs[i]);
      // Clients are local: only the socket in the file system is offered.
      if (id && std::string(id).rfind("local/", 0) == 0 && !listen_) {
        listen_ = objs[i];
        address_ = id;
      }
      std::free(id);
      IceSetHostBasedAuthProc(objs[i], AcceptHost);
    }
  }

  // libICE frees the name itself.
  static Bool AcceptHost(char*) { return True; }

  void Pump(int timeout_ms) {
    std::vector<pollfd> fds{{IceGetListenConnectionNumber(listen_), POLLIN, 0}};
    for (IceConn c : conns_) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    if (fds[0].revents & POLLIN) {
      IceAcceptStatus status;
      if (IceConn c = IceAcceptConnection(listen_, &status)) conns_.push_back(c);
    }
    // A message may close its own connection, so the list polled is a copy.
    const std::vector<IceConn> polled = conns_;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      IceConn c = polled[i - 1];
      if (!fds[i].revents || std::find(conns_.begin(), conns_.end(), c) == conns_.end()) continue;
      if (IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) Drop(c);
    }
  }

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

  IceListenObj listen_ = nullptr;
  std::string address_;
  std::vector<IceConn> conns_;
  SmsConn client_ = nullptr;
  int saves_done_ = 0;
  bool last_save_ok_ = false;
};

}  // namespace program

// The X headers' macros would clash with names of the test framework.
#undef Bool
#undef Status
#undef True
#undef False
