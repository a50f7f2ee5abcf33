// DashboardServer: the operators' dashboard, a third listener of `tarko-datacenter serve` (HTTPS
// when the gateway has a certificate). Pages and the JSON API need a signed-in operator; /metrics
// needs none but answers loopback peers only unless configured. Every answer is read-only and
// carries no unit secret, password or key.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datacenter/core/gateway_settings.h"
#include "datacenter/dashboard/dashboard_sessions.h"
#include "datacenter/dashboard/fleet_view.h"
#include "datacenter/dashboard/gateway_metrics.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tarko::datacenter {

class DashboardServer {
 public:
  using Gauges = std::function<std::vector<MetricGauge>()>;

  // `gauges` adds the gateway's own gauges (pool use) to /metrics. `clock` replaces the
  // datacenter's clock in the views (tests).
  DashboardServer(const GatewaySettings& settings, GatewayMetrics& metrics, Gauges gauges,
                  FleetView::Clock clock = {});
  ~DashboardServer();

  // Binds (port 0: any free port) and starts serving; throws std::runtime_error when the port
  // cannot be bound or the TLS files cannot be loaded.
  void Start();
  void Stop();
  void Wait();
  int port() const { return port_; }

 private:
  void InstallRoutes(httplib::Server& server);
  // The signed-in operator of the request, or nullopt (a forged or expired cookie is counted).
  std::optional<std::string> Operator(const httplib::Request& req);
  void SignIn(const httplib::Request& req, httplib::Response& res);
  void Metrics(const httplib::Request& req, httplib::Response& res);
  FleetThresholds Thresholds() const;
  std::string SessionCookie(const std::string& token, int maxAgeSeconds) const;

  const GatewaySettings& settings_;
  GatewayMetrics& metrics_;
  Gauges gauges_;
  FleetView::Clock clock_;
  DashboardSessions sessions_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tarko::datacenter
