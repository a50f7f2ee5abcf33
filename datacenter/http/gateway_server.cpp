#include "datacenter/http/gateway_server.h"

#include <httplib.h>

#include "datacenter/http/buffered_http_server.h"
#include "datacenter/http/streamed_answer.h"
#include "datacenter/service/answer_compression.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_error.h"
#include "datacenter/service/release_store.h"
#include "platform/listen_backlog.h"
#include "wire/datasnap_json.h"
#include "wire/request_signing.h"
#include "wire/wire_error.h"
#include "wire/zlib_body.h"

namespace tarko::datacenter {
namespace {

constexpr const char* kRfcType = "application/x-tarko-rfc";
constexpr const char* kJsonType = "application/json";
constexpr int kListenBacklog = 1024;
constexpr size_t kStreamFromBytes = 1u << 20;  // rows of a read answered chunked

RequestToCheck ToCheck(const httplib::Request& req) {
  RequestToCheck check{req.method, req.path, {}, req.body, req.remote_addr};
  check.auth.unit = req.get_header_value(std::string(wire::kHeaderUnit));
  check.auth.secret = req.get_header_value(std::string(wire::kHeaderSecret));
  check.auth.time = req.get_header_value(std::string(wire::kHeaderTime));
  check.auth.nonce = req.get_header_value(std::string(wire::kHeaderNonce));
  check.auth.signature = req.get_header_value(std::string(wire::kHeaderSignature));
  return check;
}

void Refused(httplib::Response& res, int status, const std::string& reason) {
  res.status = status;
  res.set_content(reason, "text/plain");
}

void ServiceUnavailable(httplib::Response& res, const std::exception& e) {
  diag::LogError(std::string("Gateway error: ") + e.what());
  Refused(res, 503, "service unavailable");
}

// The database did not answer the unit's statement (lost, deadlocked, not ready): 503, which
// every agent tries again, unlike the exception answer of an SQL error.
void DatabaseUnavailable(httplib::Response& res, const UnitIdentity& unit,
                         const DatabaseUnavailableError& e) {
  diag::LogError("Database unavailable for unit " + unit.code + ": " + e.what());
  Refused(res, 503, std::string("database unavailable: ") + e.what());
}

// A route's handler behind the authentication every request passes first: a refused request is
// answered 401 with the reason and reaches no handler.
template <typename Handler>
auto Authenticated(RequestAuthenticator& authenticator, GatewayMetrics& metrics, Handler handler) {
  return [&authenticator, &metrics, handler](const httplib::Request& req, httplib::Response& res) {
    UnitIdentity unit;
    try {
      unit = authenticator.Authenticate(ToCheck(req), wire::SigningTimeNow());
    } catch (const AuthError& e) {
      metrics.AuthFailure("gateway");
      return Refused(res, 401, e.what());
    }
    handler(unit, req, res);
  };
}

// Runs before the library reads a body. No agent sends an HTTP content encoding (the call's own
// zlib container is inflated after authentication, within its limit), and the library would
// inflate one before any handler could authenticate or bound it; a chunked body is read past the
// size limit. Both are refused unread.
httplib::Server::HandlerResponse RefuseUnboundedBodies(const httplib::Request& req,
                                                       httplib::Response& res) {
  const std::string encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") {
    Refused(res, 415, "Content-Encoding " + encoding.substr(0, 32) + " is not accepted");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (req.has_header("Transfer-Encoding")) {
    Refused(res, 411, "A request body must be sent with a Content-Length");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// For a load balancer: no credentials, nothing but the answer, and rate-bounded by DatabaseHealth,
// so anyone may ask as often as they like without reaching the database more than twice a second.
void InstallHealthRoute(httplib::Server& server, DatabaseHealth& health) {
  server.Get("/health", [&health](const httplib::Request&, httplib::Response& res) {
    if (health.Healthy()) return res.set_content("ok\n", "text/plain");
    Refused(res, 503, "database unavailable\n");
  });
}

// Rows of a read as the compressed answer: a small one whole with its length, a large one
// chunked while it is being compressed, so the gateway never holds it whole in any form but the
// rows themselves. A failure mid-answer drops the connection: the agent sees a cut answer and
// tries again.
void SendRows(httplib::Response& res, GatewayService::RowsAnswer rows,
              const GatewaySettings& settings) {
  const bool large = rows.packet.rowBytes() >= kStreamFromBytes;
  auto answer = std::make_shared<StreamedAnswer>(std::move(rows), settings);
  if (!large) {
    std::string body;
    while (answer->Next(body)) {
    }
    return res.set_content(std::move(body), kRfcType);
  }
  res.set_chunked_content_provider(kRfcType, [answer](size_t, httplib::DataSink& sink) {
    try {
      std::string piece;
      const bool more = answer->Next(piece);
      if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
      if (!more) sink.done();
      return true;
    } catch (const std::exception& e) {
      diag::LogError(std::string("Gateway error while sending an answer: ") + e.what());
      return false;
    }
  });
}

}  // namespace

GatewayServer::GatewayServer(const GatewaySettings& settings, GatewayService& service,
                             RequestAuthenticator& authenticator)
    : settings_(settings),
      authenticator_(authenticator),
      functions_(service),
      methods_(service),
      service_(service) {}

GatewayServer::~GatewayServer() {
  Stop();
  Wait();
}

std::unique_ptr<httplib::Server> GatewayServer::MakeServer() const {
  std::unique_ptr<httplib::Server> server;
  if (settings_.tlsEnabled()) {
    auto tls = std::make_unique<httplib::SSLServer>(settings_.tlsCertFile.c_str(),
                                                    settings_.tlsKeyFile.c_str());
    if (!tls->is_valid()) {
      throw std::runtime_error("Cannot load the TLS certificate or key");
    }
    server = std::move(tls);
  } else {
    HttpLimits limits;
    limits.maxBodyBytes = settings_.maxRequestBytes;
    limits.workerThreads = static_cast<size_t>(settings_.threads);
    limits.maxConnectionsPerAddress = settings_.maxConnectionsPerAddress;
    return Configured(std::make_unique<BufferedHttpServer>(limits));
  }
  const size_t threads = static_cast<size_t>(settings_.threads);
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  return Configured(std::move(server));
}

std::unique_ptr<httplib::Server> GatewayServer::Configured(
    std::unique_ptr<httplib::Server> server) const {
  server->set_payload_max_length(settings_.maxRequestBytes);
  server->set_read_timeout(std::chrono::seconds(60));
  server->set_write_timeout(std::chrono::seconds(600));
  server->set_tcp_nodelay(true);  // small answers must not wait for delayed ACKs
  server->set_keep_alive_timeout(5);
  server->set_keep_alive_max_count(1000);
  server->set_pre_routing_handler(RefuseUnboundedBodies);
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          ServiceUnavailable(res, e);
        } catch (...) {
          Refused(res, 500, "internal error");
        }
      });
  return server;
}

void GatewayServer::InstallCdsRoutes(httplib::Server& server) {
  const auto onCall = [this](const UnitIdentity& unit, const httplib::Request& req,
                             httplib::Response& res) {
    RequestTimer timer(metrics_, "CDS");
    wire::WireValue result;
    try {
      const wire::RemoteCall call =
          wire::DecodeCall(wire::DecompressBody(req.body, settings_.maxDecodedBytes));
      timer.Name("CDS:" + call.name);
      if (!RemoteFunctions::AnswersRows(call)) {
        result = functions_.Call(unit, call, req.remote_addr);
      } else {
        try {
          return SendRows(res, functions_.ReadRows(unit, call), settings_);
        } catch (const CallError& e) {
          result = wire::WireValue::Exception(e.what());
        }
      }
    } catch (const GatewayBusyError& e) {
      return Refused(res, 503, e.what());
    } catch (const DatabaseUnavailableError& e) {
      return DatabaseUnavailable(res, unit, e);
    } catch (const wire::WireError& e) {
      result = wire::WireValue::Exception(std::string("Malformed call: ") + e.what());
    } catch (const ForeignUnitError& e) {
      refusals_.Write("Refused call of unit " + unit.code + " from " + req.remote_addr + ": " +
                      e.what());
      return Refused(res, 403, e.what());
    }
    const std::string plain = wire::EncodeResult(result);
    res.set_content(CompressAnswer(plain, settings_), kRfcType);
  };
  server.Post("/CDS", Authenticated(authenticator_, metrics_, onCall));
  // Published releases: signed files that need no login (the agent checks the signature).
  const auto onRelease = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = PublishedReleasePath(settings_.releasesFolder, req.matches[1].str());
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return Refused(res, 404, "no such release");
    std::ostringstream body;
    body << in.rdbuf();
    res.set_content(body.str(), "application/octet-stream");
  };
  server.Get(std::string(kReleasesPath) + "([A-Za-z0-9._-]+)", onRelease);
}

void GatewayServer::InstallDataSnapRoutes(httplib::Server& server) {
  const auto onMethod = [this](const UnitIdentity& unit, const httplib::Request& req,
                               httplib::Response& res) {
    RequestTimer timer(metrics_, "DataSnap:" + req.matches[1].str());
    try {
      const auto params = wire::DecodeDataSnapParams(req.body);
      const wire::WireValue result = methods_.Call(unit, req.matches[1].str(), params);
      res.set_content(wire::EncodeDataSnapResult(result), kJsonType);
    } catch (const CallError& e) {
      res.status = 500;
      res.set_content(wire::EncodeDataSnapError(e.what()), kJsonType);
    } catch (const GatewayBusyError& e) {
      Refused(res, 503, e.what());
    } catch (const DatabaseUnavailableError& e) {
      DatabaseUnavailable(res, unit, e);
    } catch (const wire::WireError& e) {
      res.status = 500;
      res.set_content(wire::EncodeDataSnapError(std::string("Malformed call: ") + e.what()),
                      kJsonType);
    }
  };
  const std::string pattern = std::string(wire::kDataSnapPathPrefix) + "([A-Za-z]+)";
  server.Post(pattern, Authenticated(authenticator_, metrics_, onMethod));
}

int GatewayServer::Bind(httplib::Server& server, int port) const {
  int listening = -1;
  server.set_socket_options([&listening](auto sock) {
    httplib::default_socket_options(sock);
    listening = static_cast<int>(sock);
  });
  int bound = 0;
  if (port == 0) {
    bound = server.bind_to_any_port(settings_.bindAddress);
  } else if (server.bind_to_port(settings_.bindAddress, port)) {
    bound = port;
  }
  server.set_socket_options(httplib::default_socket_options);  // drop the reference above
  if (bound > 0) {
    // A burst of agents connecting at once must queue, not be dropped.
    if (listening >= 0) platform::SetListenBacklog(listening, kListenBacklog);
    return bound;
  }
  throw std::runtime_error("Cannot listen on " + settings_.bindAddress + ":" +
                           std::to_string(port));
}

void GatewayServer::Start() {
  cds_ = MakeServer();
  datasnap_ = MakeServer();
  InstallCdsRoutes(*cds_);
  InstallDataSnapRoutes(*datasnap_);
  health_ = std::make_unique<DatabaseHealth>(DatabaseProbe(settings_));
  InstallHealthRoute(*cds_, *health_);
  InstallHealthRoute(*datasnap_, *health_);
  cdsPort_ = Bind(*cds_, settings_.cdsPort);
  datasnapPort_ = Bind(*datasnap_, settings_.datasnapPort);
  cdsThread_ = std::thread([this] { cds_->listen_after_bind(); });
  datasnapThread_ = std::thread([this] { datasnap_->listen_after_bind(); });
  // stop() only reaches a listener that is already running; a Stop() right after Start() would
  // otherwise leave its thread blocked in accept for ever.
  WaitUntilRunning(*cds_);
  WaitUntilRunning(*datasnap_);
  if (settings_.dashboardPort >= 0) {
    dashboard_ = std::make_unique<DashboardServer>(settings_, metrics_, [this] {
      return std::vector<MetricGauge>{{"tarko_pool_idle_connections",
                                       "Unit connections kept open for the next request.",
                                       static_cast<double>(service_.pool().IdleCount())}};
    });
    dashboard_->Start();
  }
}

void GatewayServer::WaitUntilRunning(const httplib::Server& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("The gateway's listener did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void GatewayServer::Stop() {
  if (cds_) cds_->stop();
  if (datasnap_) datasnap_->stop();
  if (dashboard_) dashboard_->Stop();
}

void GatewayServer::Wait() {
  if (cdsThread_.joinable()) cdsThread_.join();
  if (datasnapThread_.joinable()) datasnapThread_.join();
  for (httplib::Server* s : {cds_.get(), datasnap_.get()}) {
    if (auto* buffered = dynamic_cast<BufferedHttpServer*>(s)) buffered->Shutdown();
  }
  if (dashboard_) dashboard_->Wait();
}

}  // namespace tarko::datacenter
