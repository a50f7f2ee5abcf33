/*
 * Runs an httplib server on its own thread and answers each POST with the next scripted action, or
 * with the default once the script is used up. A request is recorded first, then its action is
 * taken, and only then is it answered, forwarded or cut off; the reachability probe skips all of
 * this. Handler threads and the test's thread share the script, the default action, the recorded
 * requests and the forward count, all under one mutex. Start() ends any earlier run before it
 * builds a new server.
 */
#include "dataaccess/remote/fault_proxy.h"

#include <httplib.h>

#include <chrono>

#include "dataaccess/remote/http_poster.h"
#include "wire/call_codec.h"
#include "wire/datasnap_json.h"
#include "wire/zlib_body.h"

namespace tarko::testkit {
namespace {

bool IsDataSnap(const std::string& path) {
  return path.starts_with(wire::kDataSnapPathPrefix);
}

// The body and status the gateway would send for this result.
void AnswerWith(const std::string& path, const wire::WireValue& v, httplib::Response& res) {
  // Outside DataSnap an exception is an ordinary result: it is encoded in the body and sent with
  // status 200. Only a DataSnap path turns it into HTTP 500.
  if (!IsDataSnap(path)) {
    res.status = 200;
    res.set_content(wire::CompressBody(wire::EncodeResult(v)), "application/x-tarko-rfc");
  } else if (v.kind == wire::ValueKind::Exception) {
    res.status = 500;
    res.set_content(wire::EncodeDataSnapError(v.text), "application/json");
  } else {
    res.status = 200;
    res.set_content(wire::EncodeDataSnapResult(v), "application/json");
  }
}

// Promise a long answer, send part of it, then give up: the client sees the connection close
// mid-answer.
void DropMidAnswer(httplib::Response& res) {
  // The promised length is 1 << 20 = 1048576 bytes. The first call, at offset 0, writes 11 of
  // them; the next comes with offset 11 and returns false, which makes httplib abandon the answer.
  res.set_content_provider(1 << 20, "application/octet-stream",
                           [](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset > 0) return false;
                             sink.write("TRR1partial", 11);
                             return true;
                           });
}

}  // namespace

FaultProxy::FaultProxy(std::string upstreamHost, int upstreamPort)
    : upstreamHost_(std::move(upstreamHost)), upstreamPort_(upstreamPort) {}

FaultProxy::~FaultProxy() {
  Stop();
}

int FaultProxy::Start(int port) {
  Stop();
  server_ = std::make_unique<httplib::Server>();
  // One request per connection, so Stop() never waits for an idle keep-alive to time out.
  server_->set_keep_alive_max_count(1);
  server_->Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // Recorded before the action is chosen, so requests that end up dropped, delayed or refused
    // are seen too.
    Record(req.path, req.body,
           {req.get_header_value("X-Tarko-Unit"), req.get_header_value("X-Tarko-Secret"),
            req.get_header_value("X-Tarko-Time"), req.get_header_value("X-Tarko-Nonce"),
            req.get_header_value("X-Tarko-Signature")});
    const Action a = NextAction();
    // The action is already taken from the script here, so a request still sleeping after its
    // client gave up cannot use up an action scripted for a later one.
    if (a.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
    switch (a.kind) {
      case Action::Kind::Answer:
        AnswerWith(req.path, a.answer, res);
        return;
      case Action::Kind::Status:
        res.status = a.status;
        res.set_content("refused by the test proxy", "text/plain");
        return;
      case Action::Kind::Drop:
        DropMidAnswer(res);
        return;
      case Action::Kind::Forward:
      case Action::Kind::ForwardThenDrop: {
        long status = 0;
        std::string body, type;
        // An unreachable gateway gives 502 for ForwardThenDrop as well: the drop happens only once
        // the gateway has answered.
        if (!ForwardUpstream(req, status, body, type)) {
          res.status = 502;
          res.set_content("gateway unreachable", "text/plain");
        } else if (a.kind == Action::Kind::ForwardThenDrop) {
          DropMidAnswer(res);
        } else {
          res.status = static_cast<int>(status);
          res.set_content(body, type);
        }
        return;
      }
    }
  });
  // The clients' reachability probe: answered here, neither recorded nor taking a scripted action.
  server_->Get(std::string(remote::kProbePath),
               [](const httplib::Request&, httplib::Response& res) {
                 res.set_content("ok\n", "text/plain");
               });
  // Downloads: forwarded, or with Drop the first half of the real body, then the connection
  // closes.
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    Record(req.path, {}, {});
    const Action a = NextAction();
    httplib::Client up(upstreamHost_, upstreamPort_);
    auto r = up.Get(req.path);
    // The upstream is asked before the action's kind is looked at, so even a scripted Status needs
    // a reachable upstream, or the answer is 502. Kinds other than Status and Drop pass the
    // download through.
    if (!r) {
      res.status = 502;
      return;
    }
    if (a.kind == Action::Kind::Status) {
      res.status = a.status;
      return;
    }
    if (a.kind != Action::Kind::Drop) {
      res.status = r->status;
      res.set_content(r->body, r->get_header_value("Content-Type"));
      return;
    }
    // httplib calls the provider after this handler has returned and r is gone, so the lambda
    // shares ownership of the body.
    auto body = std::make_shared<std::string>(r->body);
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write(body->data(), body->size() / 2);
                               return true;
                             });
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) throw std::runtime_error("fault proxy could not bind");
  // Binding comes first, so a port that cannot be had throws before a thread exists. The wait
  // below keeps a quick Stop() from reaching a server that is not running yet, where stop() has no
  // effect and join() could block.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

bool FaultProxy::ForwardUpstream(const httplib::Request& req, long& status, std::string& body,
                                 std::string& contentType) {
  httplib::Client up(upstreamHost_, upstreamPort_);
  up.set_read_timeout(600, 0);
  httplib::Headers h;
  // The signing headers travel with the unchanged path and body, so the gateway can check the
  // client's own signature. Other headers are left behind, except Content-Type, which is passed
  // separately.
  for (const auto& [k, v] : req.headers) {
    if (k.starts_with("X-Tarko-")) h.emplace(k, v);
  }
  auto r = up.Post(req.path, h, req.body, req.get_header_value("Content-Type"));
  // Any HTTP status counts as an answer, error statuses included; only a missing response returns
  // false and leaves the count alone.
  if (!r) return false;
  status = r->status;
  body = r->body;
  contentType = r->get_header_value("Content-Type");
  MutexLock lock(mutex_);
  ++forwarded_;
  return true;
}

int FaultProxy::ForwardedCount() {
  MutexLock lock(mutex_);
  return forwarded_;
}

// The order matters: stop() makes the listening call return, join() waits for it, and only then
// may the server it uses be destroyed. A second call finds nothing to do, so Start() and the
// destructor can call it freely. port_ keeps its value.
void FaultProxy::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void FaultProxy::Script(std::vector<Action> actions) {
  MutexLock lock(mutex_);
  // Replaces whatever was left of an earlier script instead of adding to it.
  script_.assign(actions.begin(), actions.end());
}

void FaultProxy::SetDefault(Action action) {
  MutexLock lock(mutex_);
  default_ = std::move(action);
}

std::vector<FaultProxy::Seen> FaultProxy::Requests() {
  MutexLock lock(mutex_);
  return seen_;
}

void FaultProxy::ClearRequests() {
  MutexLock lock(mutex_);
  seen_.clear();
}

FaultProxy::Action FaultProxy::NextAction() {
  MutexLock lock(mutex_);
  if (script_.empty()) return default_;
  Action a = std::move(script_.front());
  script_.pop_front();
  return a;
}

// Decoding runs outside the lock. A body that cannot be decoded is still recorded, with its path,
// auth and raw body, under the function name "?".
void FaultProxy::Record(const std::string& path, const std::string& body, wire::ReceivedAuth auth) {
  Seen s;
  s.path = path;
  s.auth = std::move(auth);
  s.body = body;
  try {
    if (IsDataSnap(path)) {
      s.function = path.substr(wire::kDataSnapPathPrefix.size());
      s.params = wire::DecodeDataSnapParams(body);
    } else {
      const wire::RemoteCall call = wire::DecodeCall(wire::DecompressBody(body, 1 << 30));
      s.function = call.name;
      for (const auto& [name, v] : call.params) s.params.push_back(v.text);
    }
  } catch (const std::exception&) {
    s.function.assign(1, '?');
  }
  MutexLock lock(mutex_);
  seen_.push_back(std::move(s));
}

}  // namespace tarko::testkit
