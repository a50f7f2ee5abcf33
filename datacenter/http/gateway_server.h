// GatewayServer: the two HTTP(S) listeners of `tarko-datacenter serve` in one process: the
// remote-function module "/CDS" and the REST server methods. Each listener runs its requests on
// a thread pool of `threads` workers; every request is authenticated before any work.
#pragma once

#include <memory>
#include <thread>

#include "datacenter/core/gateway_settings.h"
#include "datacenter/dashboard/dashboard_server.h"
#include "datacenter/dashboard/gateway_metrics.h"
#include "datacenter/database/database_health.h"
#include "datacenter/security/refusal_log.h"
#include "datacenter/security/request_authenticator.h"
#include "datacenter/service/gateway_service.h"
#include "datacenter/service/remote_functions.h"
#include "datacenter/service/server_methods.h"

namespace httplib {
class Server;
}

namespace tarko::datacenter {

class GatewayServer {
 public:
  GatewayServer(const GatewaySettings& settings, GatewayService& service,
                RequestAuthenticator& authenticator);
  ~GatewayServer();

  // Binds both listeners (port 0: any free port) and starts serving; throws std::runtime_error
  // when a port cannot be bound or the TLS files cannot be loaded.
  void Start();
  void Stop();
  // Blocks until both listeners stopped.
  void Wait();
  int cdsPort() const { return cdsPort_; }
  int datasnapPort() const { return datasnapPort_; }
  // The operators' dashboard listener's port; -1 when it is off.
  int dashboardPort() const { return dashboard_ ? dashboard_->port() : -1; }

 private:
  std::unique_ptr<httplib::Server> MakeServer() const;
  std::unique_ptr<httplib::Server> Configured(std::unique_ptr<httplib::Server> server) const;
  void InstallCdsRoutes(httplib::Server& server);
  void InstallDataSnapRoutes(httplib::Server& server);
  int Bind(httplib::Server& server, int port) const;
  static void WaitUntilRunning(const httplib::Server& server);

  const GatewaySettings& settings_;
  RequestAuthenticator& authenticator_;
  RemoteFunctions functions_;
  ServerMethods methods_;
  std::unique_ptr<httplib::Server> cds_;
  std::unique_ptr<httplib::Server> datasnap_;
  std::thread cdsThread_;
  std::thread datasnapThread_;
  int cdsPort_ = 0;
  int datasnapPort_ = 0;
  RefusalLog refusals_;
  // Request counts and latencies, failed authentications; shown by the dashboard's /metrics.
  GatewayService& service_;
  GatewayMetrics metrics_;
  std::unique_ptr<DashboardServer> dashboard_;
  // Answers the load balancer's GET /health on both listeners: 200 only while the database does.
  std::unique_ptr<DatabaseHealth> health_;
};

}  // namespace tarko::datacenter
