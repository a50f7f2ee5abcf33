/*
 * Serves the operators' dashboard over HTTP or HTTPS from a background thread. Start loads TLS,
 * sets limits, installs the routes and binds before the listener thread runs, and the destructor
 * stops and joins it. Page and API handlers first resolve the session cookie to an operator, then
 * build their own database connection and fleet view, so concurrent requests share only the
 * settings, metrics, sessions, gauges and clock. Sign-in trades a name and password for a session
 * token in a cookie, which later requests present. The metrics route uses no session and checks
 * the peer's address instead.
 */
#include "datacenter/dashboard/dashboard_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "common/diagnostic_log.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/dashboard/dashboard_json.h"
#include "datacenter/dashboard/dashboard_pages.h"
#include "datacenter/dashboard/fleet_filter.h"
#include "datacenter/dashboard/operator_password.h"
#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {
namespace {

constexpr const char* kCookie = "tarko_session";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kJsonType = "application/json";
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxPasswordLength = 1024;

// Handlers call this before any step that can return, so redirects, 401 and 404 answers carry the
// headers too. The policy lets inline styles and same-site forms work but blocks scripts, so a
// page that gains a script or an outside resource needs a change here.
void Secured(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; "
                 "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
}

// 303 makes the browser follow with a GET even after a POST, so reloading the target page does not
// submit the form again.
void Redirect(httplib::Response& res, const std::string& to) {
  res.status = 303;
  res.set_header("Location", to);
}

// Walks the semicolon-separated pairs and returns the first whose name matches exactly, or an
// empty string. For "a=1; tarko_session=ab" the first pair ends at 3, the search resumes at 4,
// skips the space to 5, and returns "ab".
std::string CookieValue(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    size_t start = header.find_first_not_of(' ', pos);
    // False for an empty or blank segment, also when find_first_not_of returns npos, so substr
    // never gets a start beyond the end.
    if (start < end) {
      const std::string pair = header.substr(start, end - start);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
    pos = end + 1;
  }
  return {};
}

// The third form is an IPv4 loopback peer as a dual-stack IPv6 socket reports it, such as
// ::ffff:127.0.0.1.
bool FromLoopback(const httplib::Request& req) {
  const std::string& a = req.remote_addr;
  return a == "::1" || a.rfind("127.", 0) == 0 || a.rfind("::ffff:127.", 0) == 0;
}

// Cuts each text to a fixed length before it reaches the filter and the page. A missing sort keeps
// the default of FleetQuery, while other missing parameters become empty; any direction but
// exactly "desc" means ascending.
FleetQuery QueryOf(const httplib::Request& req) {
  FleetQuery q;
  if (req.has_param("sort")) q.sort = req.get_param_value("sort").substr(0, 16);
  q.descending = req.get_param_value("dir") == "desc";
  q.text = req.get_param_value("q").substr(0, 64);
  q.only = req.get_param_value("only").substr(0, 16);
  return q;
}

// The library would inflate an encoded body, or read a chunked one past the size limit, before
// any handler runs; no browser sends either to these forms.
httplib::Server::HandlerResponse RefuseUnboundedBodies(const httplib::Request& req,
                                                       httplib::Response& res) {
  // "identity" means the body is not encoded, so it passes. Returning Handled ends the request
  // here with 415; Unhandled lets normal routing go on.
  const std::string encoding = req.get_header_value("Content-Encoding");
  if ((!encoding.empty() && encoding != "identity") || req.has_header("Transfer-Encoding")) {
    res.status = 415;
    res.set_content("request body encoding not accepted", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

// Settings and metrics are kept by reference and must outlive this object. The sign-in limit
// counts failures over 15 minutes, which the Retry-After value in SignIn repeats in seconds.
DashboardServer::DashboardServer(const GatewaySettings& settings, GatewayMetrics& metrics,
                                 Gauges gauges, FleetView::Clock clock)
    : settings_(settings),
      metrics_(metrics),
      gauges_(std::move(gauges)),
      clock_(std::move(clock)),
      sessions_(std::chrono::minutes(settings.dashboardSessionMinutes),
                SignInLimit{settings.dashboardSignInFailures, std::chrono::minutes(15)}) {}

// The order matters: Wait joins a thread that returns only once the listener has stopped.
// Destroying a std::thread that is still joinable would terminate the process.
DashboardServer::~DashboardServer() {
  Stop();
  Wait();
}

// Converts to seconds, widening to 64 bits before multiplying: 48 hours become 172800 and 60
// minutes 3600.
FleetThresholds DashboardServer::Thresholds() const {
  return {int64_t{settings_.dashboardStaleHours} * 3600,
          int64_t{settings_.dashboardSilentMinutes} * 60};
}

// An empty token with age 0 makes the browser drop the cookie, as sign-out does. Secure is added
// only under TLS, since a browser would not send such a cookie back over plain HTTP.
std::string DashboardServer::SessionCookie(const std::string& token, int maxAgeSeconds) const {
  return std::string(kCookie) + "=" + token + "; Path=/; Max-Age=" + std::to_string(maxAgeSeconds) +
         "; HttpOnly; SameSite=Strict" + (settings_.tlsEnabled() ? "; Secure" : "");
}

std::optional<std::string> DashboardServer::Operator(const httplib::Request& req) {
  const std::string token = CookieValue(req, kCookie);
  if (token.empty()) return std::nullopt;
  auto name = sessions_.Find(token);
  // Reached only when a cookie was sent but matches no live session; a request without a cookie is
  // not counted as a failure.
  if (!name) metrics_.AuthFailure("dashboard");
  return name;
}

// Checks the failure limit, looks up the hash, verifies the password, then either records a
// failure or opens a session. Every refusal of the credentials gives the same 401 text, so the
// answer does not tell whether the name exists.
void DashboardServer::SignIn(const httplib::Request& req, httplib::Response& res) {
  httplib::Params form;
  httplib::detail::parse_query_text(req.body, form);
  const auto field = [&form](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string name = field("name");
  const std::string password = field("password");
  // Comes before the database query and the password check, so a blocked address or name costs
  // neither. The name is cut the same way here and in SignInFailed, so both use the same key.
  if (!sessions_.SignInAllowed(req.remote_addr, name.substr(0, kMaxNameLength))) {
    metrics_.AuthFailure("dashboard");
    res.status = 429;
    res.set_header("Retry-After", "900");
    res.set_content(SignInPage("Too many failed sign-ins; try again later"), kHtmlType);
    return;
  }
  std::string hash;
  // Empty or overlong input skips the query and leaves the hash empty, so it ends in the same
  // failure path as an unknown name.
  if (!name.empty() && name.size() <= kMaxNameLength && password.size() <= kMaxPasswordLength) {
    AdminDatabase db(settings_);
    hash = db.QueryValue(
                 "SELECT password_hash FROM `datacenter`.`dw_operator` WHERE "
                 "operator_name = " +
                 QuoteString(name) + " AND disabled_at IS NULL")
               .value_or("");
  }
  // An unknown name is checked against a decoy, so the answer takes as long either way.
  const bool known = !hash.empty();
  const bool matches = OperatorPasswordMatches(known ? hash : DecoyOperatorHash(), password);
  // Both tests are needed: a password that happened to match the decoy must still not sign in a
  // name without a stored hash.
  if (!known || !matches) {
    sessions_.SignInFailed(req.remote_addr, name.substr(0, kMaxNameLength));
    metrics_.AuthFailure("dashboard");
    res.status = 401;
    res.set_content(SignInPage("Wrong name or password"), kHtmlType);
    return;
  }
  // The browser's cookie and the server's session get the same lifetime; a setting of 480 minutes
  // gives a Max-Age of 28800.
  res.set_header("Set-Cookie",
                 SessionCookie(sessions_.Open(name), settings_.dashboardSessionMinutes * 60));
  Redirect(res, "/");
}

// Combines the gauges supplied by the gateway with totals counted from a fresh fleet query on each
// call, then lets the metrics object render them together with its own counters.
void DashboardServer::Metrics(const httplib::Request& req, httplib::Response& res) {
  if (!settings_.metricsRemote && !FromLoopback(req)) {
    res.status = 403;
    res.set_content("metrics are served to loopback only", "text/plain");
    return;
  }
  // Calling an empty std::function would throw, so a missing callback simply gives no extra
  // gauges.
  std::vector<MetricGauge> gauges = gauges_ ? gauges_() : std::vector<MetricGauge>{};
  AdminDatabase db(settings_);
  FleetView view(db, Thresholds(), clock_);
  const Fleet fleet = view.Units();
  double seen = 0, silent = 0, stale = 0, inError = 0, active = 0;
  for (const auto& u : fleet.units) {
    // Units in any other state count in none of the totals below, silent and stale ones included.
    if (u.state != "active") continue;
    ++active;
    if (!u.lastHeartbeat.empty()) ++seen;
    if (u.silent) ++silent;
    // Only positive counts are added, so a negative value could not lower the total: 3, 0 and -1
    // would add up to 3.
    if (u.staleTables > 0) stale += u.staleTables;
    if (u.errorTables > 0) inError += u.errorTables;
  }
  gauges.push_back({"tarko_units_enrolled", "Units enrolled and not revoked.", active});
  gauges.push_back(
      {"tarko_units_seen", "Enrolled units that sent a heartbeat at least once.", seen});
  gauges.push_back({"tarko_units_silent", "Enrolled units without a recent heartbeat.", silent});
  gauges.push_back(
      {"tarko_stale_tables", "Tables not proven identical within the threshold.", stale});
  gauges.push_back({"tarko_tables_in_error",
                    "Tables their last cycle did not synchronize, over all active units.",
                    inError});
  res.set_content(metrics_.Text(gauges), "text/plain; version=0.0.4");
}

void DashboardServer::InstallRoutes(httplib::Server& server) {
  // A page for a signed-in operator; others are sent to the sign-in page.
  const auto page = [this](auto render) {
    // The handler keeps its own copy of render because the wrapper lambda is gone once the routes
    // are installed. It also holds this, so the listener must end before the object does.
    return [this, render](const httplib::Request& req, httplib::Response& res) {
      RequestTimer timer(metrics_, "dashboard:page");
      Secured(res);
      const auto who = Operator(req);
      if (!who) return Redirect(res, "/signin");
      AdminDatabase db(settings_);
      FleetView view(db, Thresholds(), clock_);
      const PageContext context{*who, settings_.dashboardStaleHours,
                                settings_.dashboardSilentMinutes};
      render(req, res, view, context);
    };
  };
  // An API answer for a signed-in operator; others get 401.
  const auto api = [this](auto render) {
    // Answers with a 401 and a JSON body instead of a redirect, so an API client does not receive
    // the sign-in page in place of data.
    return [this, render](const httplib::Request& req, httplib::Response& res) {
      RequestTimer timer(metrics_, "dashboard:api");
      Secured(res);
      if (!Operator(req)) {
        res.status = 401;
        res.set_content(R"({"error":"sign in first"})", kJsonType);
        return;
      }
      AdminDatabase db(settings_);
      FleetView view(db, Thresholds(), clock_);
      render(req, res, view);
    };
  };

  server.Get("/signin", [this](const httplib::Request& req, httplib::Response& res) {
    Secured(res);
    if (Operator(req)) return Redirect(res, "/");
    res.set_content(SignInPage(""), kHtmlType);
  });
  server.Post("/signin", [this](const httplib::Request& req, httplib::Response& res) {
    RequestTimer timer(metrics_, "dashboard:signin");
    Secured(res);
    SignIn(req, res);
  });
  // Closing the session on the server makes the token useless even if a copy of the cookie
  // remains; clearing the cookie alone would not. Without a cookie it still redirects.
  server.Post("/signout", [this](const httplib::Request& req, httplib::Response& res) {
    Secured(res);
    const std::string token = CookieValue(req, kCookie);
    if (!token.empty()) sessions_.Close(token);
    res.set_header("Set-Cookie", SessionCookie("", 0));
    Redirect(res, "/signin");
  });
  server.Get("/", page([](const httplib::Request& req, httplib::Response& res, FleetView& view,
                          const PageContext& context) {
               const FleetQuery query = QueryOf(req);
               const Fleet fleet = view.Units();
               // The page gets both the whole fleet and the arranged selection, taken from one
               // read, so totals and rows agree.
               res.set_content(FleetPage(fleet, ArrangeFleet(fleet.units, query), query, context),
                               kHtmlType);
             }));
  // The pattern must match the whole path, so an id with other characters or more than 10 of them
  // never reaches the view. Group 1 is the id.
  server.Get("/unit/([A-Za-z0-9]{1,10})",
             page([](const httplib::Request& req, httplib::Response& res, FleetView& view,
                     const PageContext& context) {
               const auto unit = view.Unit(req.matches[1].str());
               if (!unit) {
                 res.status = 404;
                 res.set_content(NotFoundPage("Unit " + req.matches[1].str(), context), kHtmlType);
                 return;
               }
               res.set_content(UnitPage(*unit, view.now(), context), kHtmlType);
             }));
  // Query parameters are ignored here: the answer holds the fleet as the view returns it, without
  // the page's filter or sorting.
  server.Get("/api/fleet",
             api([](const httplib::Request&, httplib::Response& res, FleetView& view) {
               res.set_content(FleetJson(view.Units()), kJsonType);
             }));
  server.Get("/api/units/([A-Za-z0-9]{1,10})",
             api([](const httplib::Request& req, httplib::Response& res, FleetView& view) {
               const auto unit = view.Unit(req.matches[1].str());
               if (!unit) {
                 res.status = 404;
                 res.set_content(R"({"error":"no such unit"})", kJsonType);
                 return;
               }
               res.set_content(UnitJson(*unit, view.now()), kJsonType);
             }));
  server.Get("/metrics",
             [this](const httplib::Request& req, httplib::Response& res) { Metrics(req, res); });
}

// Returns only once the listener is running. Handlers and limits are set before the thread starts,
// so no request can arrive at a half-configured server.
void DashboardServer::Start() {
  if (settings_.tlsEnabled()) {
    auto tls = std::make_unique<httplib::SSLServer>(settings_.tlsCertFile.c_str(),
                                                    settings_.tlsKeyFile.c_str());
    if (!tls->is_valid()) throw std::runtime_error("Cannot load the TLS certificate or key");
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Eight workers bound how many connections are served at once. The library takes ownership of
  // the returned pool and deletes it.
  server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
  server_->set_payload_max_length(16 * 1024);
  server_->set_read_timeout(std::chrono::seconds(30));
  server_->set_keep_alive_timeout(5);
  server_->set_pre_routing_handler(RefuseUnboundedBodies);
  // The exception's text goes to the log only, while the client gets a plain 503. A null pointer
  // or a thrown type outside std::exception is logged as "unknown error".
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        diag::LogError("Dashboard error: " + what);
        res.status = 503;
        res.set_content("service unavailable", "text/plain");
      });
  InstallRoutes(*server_);
  const std::string& address = settings_.dashboardAddress;
  if (settings_.dashboardPort == 0) {
    port_ = server_->bind_to_any_port(address);
  } else if (server_->bind_to_port(address, settings_.dashboardPort)) {
    port_ = settings_.dashboardPort;
  }
  // Covers both failures: bind_to_any_port returns a negative value, and a failed bind_to_port
  // leaves the initial 0.
  if (port_ <= 0) {
    throw std::runtime_error("Cannot listen on " + address + ":" +
                             std::to_string(settings_.dashboardPort) + " for the dashboard");
  }
  // The port is already bound, so a bind error is thrown to Start's caller and not lost on this
  // thread.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("The dashboard's listener did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void DashboardServer::Stop() {
  // There is no server before Start has created one, and the destructor calls this in that case
  // too.
  if (server_) server_->stop();
}

void DashboardServer::Wait() {
  // Blocks until the listener ends. The check allows a second call, such as the destructor's after
  // an explicit Wait.
  if (thread_.joinable()) thread_.join();
}

}  // namespace tarko::datacenter
