// FaultProxy: a loopback HTTP server for tests that stands between a client and the gateway. Each
// request is forwarded to the real gateway or answered by the proxy itself as scripted: a result
// of a given kind, a dropped connection mid-answer, a slow answer, an HTTP status, or the
// gateway's own answer lost after the gateway did the work. Stopped, its port refuses
// connections.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dataaccess/remote/http_settings.h"
#include "wire/request_signing.h"
#include "wire/wire_value.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace tarko::testkit {

// Client settings that reach a loopback server on `port` as unit 10669.
inline remote::HttpSettings SettingsFor(int port) {
  remote::HttpSettings s;
  s.host = "127.0.0.1";
  s.port = std::to_string(port);
  s.credentials = {"10669", std::string(64, 'a'), "k3y-0f-13-chr"};
  return s;
}

class FaultProxy {
 public:
  struct Action {
    enum class Kind { Forward, Answer, Drop, Status, ForwardThenDrop } kind = Kind::Forward;
    wire::WireValue answer;  // Answer: the result (an exception becomes HTTP 500 on DataSnap)
    int delayMs = 0;         // waited before acting
    int status = 0;          // Status: the HTTP status sent
  };
  static Action Forward(int delayMs = 0) { return {Action::Kind::Forward, {}, delayMs, 0}; }
  static Action Answer(wire::WireValue v, int delayMs = 0) {
    return {Action::Kind::Answer, std::move(v), delayMs, 0};
  }
  static Action Drop() { return {Action::Kind::Drop, {}, 0, 0}; }
  static Action Status(int code) { return {Action::Kind::Status, {}, 0, code}; }
  // Forwards the request, waits for the gateway's whole answer (so its work is committed), then
  // drops the connection mid-answer as Drop does.
  static Action ForwardThenDrop() { return {Action::Kind::ForwardThenDrop, {}, 0, 0}; }

  // What a request asked for.
  struct Seen {
    std::string path;
    std::string function;             // remote function or server method
    std::vector<std::string> params;  // string parameters, in order (8-bit)
    wire::ReceivedAuth auth;
    std::string body;  // as sent
  };

  explicit FaultProxy(std::string upstreamHost = {}, int upstreamPort = 0);
  ~FaultProxy();

  // Starts listening on 127.0.0.1 (port 0: any free port, else that one); returns the port.
  int Start(int port = 0);
  void Stop();
  int Port() const { return port_; }

  // Actions for the next requests, in order; after them, the default action.
  void Script(std::vector<Action> actions);
  // Requests that were forwarded and whose answer the gateway sent (dropped or not).
  int ForwardedCount();
  void SetDefault(Action action);
  std::vector<Seen> Requests();
  void ClearRequests();

 private:
  Action NextAction();
  // The gateway's answer to the request; false when the gateway could not be reached.
  bool ForwardUpstream(const httplib::Request& req, long& status, std::string& body,
                       std::string& contentType);
  void Record(const std::string& path, const std::string& body, wire::ReceivedAuth auth);

  std::string upstreamHost_;
  int upstreamPort_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  Mutex mutex_;
  std::deque<Action> script_ TARKO_GUARDED_BY(mutex_);
  Action default_ TARKO_GUARDED_BY(mutex_);
  std::vector<Seen> seen_ TARKO_GUARDED_BY(mutex_);
  int forwarded_ TARKO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tarko::testkit
