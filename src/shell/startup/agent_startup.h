// AgentStartup: the start of the agent's engine, shared by the window and the headless front end
// so both run the same workers in the same order. A front end creates it with its views, calls
// LoadConfiguration() at creation and StartWorkers() about a second later, and StopWorkers() when
// it wants the process to end with its workers asked to stop first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/worker_thread.h"
#include "dataaccess/mysql/connection_settings.h"
#include "shell/config/local_configuration.h"
#include "status/progress_view.h"
#include "status/status_view.h"
#include "status/traffic_view.h"

namespace tarko::dataaccess {
class MySqlConnection;
}
namespace tarko::remote {
class DataSnapConnection;
}
namespace tarko::sync {
class TTarkoDWSyncThread;
}

namespace tarko::shell {

inline constexpr char kAgentVersionLine[] = "Tarko DW Synchronize version 2.5 XE";

// The gateway settings read from the local database at worker start-up.
struct GatewaySettingsRead {
  std::string hospitalCode;                // opdconfig.hospitalcode; empty without a row
  std::string dataSnapHost = "127.0.0.1";  // PCU_DW_XE_EMR_URL, else 127.0.0.1
  std::string dataSnapPort = "211";        // PCU_DW_XE_EMR_PORT, else 211
  bool useDataSnap = false;                // PCU_DW_EMR_TARKO_XE is exactly "Y"
  std::string gatewayAddress;              // PCU_DW_EMR_URL (remote-function transport)
  std::string gatewayPort;                 // PCU_DW_EMR_PORT
  // "address:port" of the gateway in use, as the window's gateway label shows it.
  std::string GatewayLabel() const;
};

// What the heartbeat worker is given when it starts.
struct HeartbeatSettings {
  std::string hospitalCode;
  int gatewayPort = 0;
  std::string gatewayIpAddress;
  std::string etlVersion;
};

struct AgentStartupOptions {
  status::StatusView* statusView = nullptr;      // required
  status::ProgressView* progressView = nullptr;  // may be none
  status::TrafficView* trafficView = nullptr;    // may be none
  // Local server port (the configuration names only the host); 0 = 3306.
  unsigned localPort = 0;
  // Called after each failed attempt to open the local database with the error's message, in
  // the calling thread. Returns true to try again (after its own pause or message box), false to
  // give up (StartWorkers then returns false).
  std::function<bool(const std::string& error)> onLocalConnectFailure;
  // The run-once mode of the headless front end: the sync thread runs one cycle and ends.
  bool runOnce = false;
  // Workers built elsewhere; empty: not started. The self-update worker starts at creation
  // (LoadConfiguration), the heartbeat last in StartWorkers.
  std::function<std::unique_ptr<WorkerThread>()> makeSelfUpdate;
  std::function<std::unique_ptr<WorkerThread>(const HeartbeatSettings&)> makeHeartbeat;
};

class AgentStartup {
 public:
  explicit AgentStartup(AgentStartupOptions options);
  // Asks every worker to stop and waits a bounded time for them (StopWorkers).
  ~AgentStartup();
  AgentStartup(const AgentStartup&) = delete;
  AgentStartup& operator=(const AgentStartup&) = delete;

  // Creation: starts the self-update worker, writes the version lines, loads the configuration
  // ("Use configuration file : ", "Local MySQL : "). nullopt: no configuration file (the caller
  // shows kNoConfigurationFileMessage and starts nothing more). Errors of the configuration
  // (a stored value that cannot be decoded) are raised.
  std::optional<LocalConfiguration> LoadConfiguration();

  // Worker start-up: opens the local database (retrying through onLocalConnectFailure), reads the
  // hospital code and the gateway settings, then starts the watchdog, the sync thread and the
  // heartbeat. Returns false when the connection was given up; raises the errors that end the
  // start-up (the window shows them in its error box).
  bool StartWorkers();

  // Asks every worker to stop and waits up to `timeout` for them. True when all have ended; a
  // worker still running then is left to the end of the process.
  bool StopWorkers(std::chrono::milliseconds timeout);

  // After StartWorkers gave up: true when the database answered but lacks a table the agent
  // needs (opdconfig, sys_var, hospcode), false when it could not be reached.
  bool LocalDatabaseUnusable() const { return localUnusable_; }
  const LocalConfiguration& Configuration() const { return configuration_; }
  const GatewaySettingsRead& Gateway() const { return gateway_; }
  // "Local MySQL : " text: database@host/user (creation) and user@host/database (start-up).
  std::string LocalServerCreationText() const;
  std::string LocalServerStartupText() const;
  // The sync thread once started; none before.
  sync::TTarkoDWSyncThread* SyncThread() { return syncThread_.get(); }
  remote::DataSnapConnection& DataSnap() { return *dataSnap_; }
  status::TrafficTotals& Traffic() { return traffic_; }

 private:
  void ShowStartupLine(const std::string& text, const char* kind = "I");
  dataaccess::ConnectionSettings LocalSettings() const;
  void ReadGatewaySettings(dataaccess::MySqlConnection& connection);
  void RequireHospitalTables(dataaccess::MySqlConnection& connection);

  AgentStartupOptions options_;
  LocalConfiguration configuration_;
  GatewaySettingsRead gateway_;
  bool localUnusable_ = false;
  std::unique_ptr<remote::DataSnapConnection> dataSnap_;  // lent to the sync threads
  status::TrafficTotals traffic_;
  std::unique_ptr<WorkerThread> selfUpdate_;
  std::unique_ptr<WorkerThread> watchdog_;
  std::unique_ptr<sync::TTarkoDWSyncThread> syncThread_;
  std::unique_ptr<WorkerThread> heartbeat_;
};

}  // namespace tarko::shell
