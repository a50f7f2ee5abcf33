#include "shell/startup/agent_startup.h"

#include <thread>

#include "common/command_line.h"
#include "common/data_folder.h"
#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/http_poster.h"
#include "shell/config/setting_name_check.h"
#include "shell/config/sibling_program_version.h"
#include "status/status_list.h"
#include "sync/hospital_tables.h"
#include "sync/tarko_dw_sync_thread.h"
#include "sync/tmysql_check_thread.h"

namespace tarko::shell {
namespace {

constexpr int kDefaultReconnectPauseMs = 1000;
constexpr char kDiagnosticProcessName[] = "TarkoDWSyncAgent";

// Gives the first column of the first row as text; a missing row yields "", which callers take as
// "not set".
std::string ValueText(dataaccess::MySqlConnection& connection, const std::string& sql) {
  packet::DataPacket rows = connection.Query(sql);
  if (rows.rowCount() == 0 || rows.fieldCount() == 0) return {};
  return packet::ValueToText(rows.value(0, 0));
}

// The name goes into the SQL as it is, so pass only fixed names without quotes.
std::string SettingSql(const char* name) {
  return std::string("select sys_value from sys_var where sys_name = '") + name + "'";
}

// Empty items are dropped and blanks are kept: "a,, b" gives "a" and " b".
std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

int PortNumber(const std::string& text) {
  try {
    size_t used = 0;
    const int port = std::stoi(text, &used);
    // stoi stops at the first character that is no digit, so the length check is what rejects
    // "211x": 3 characters used out of 4.
    if (used == text.size()) return port;
  } catch (const std::exception&) {
  }
  throw std::runtime_error("'" + text + "' is not a valid integer value");
}

remote::HttpSettings GatewayHttp(const std::string& host, const std::string& port,
                                 const wire::Credentials& credentials) {
  remote::HttpSettings s;
  s.host = host;
  s.port = port;
  // Tests for the prefix at position 0 in these two spellings only; the host keeps its prefix.
  s.https = host.rfind("https://", 0) == 0 || host.rfind("HTTPS://", 0) == 0;
  s.credentials = credentials;
  return s;
}

// A copy of one of the version texts, taken under their lock.
std::string VersionText(const std::string* value) {
  MutexLock lock(GlobalVersionLock);
  return *value;
}

// Bounded wait for one worker; a worker that does not end in time is left running (the process
// is about to end) rather than joined for ever.
bool StopOne(std::unique_ptr<WorkerThread>& worker,
             std::chrono::steady_clock::time_point deadline) {
  if (!worker) return true;
  while (!worker->Finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asks again because the worker may have finished between the last check and the deadline.
  if (!worker->Finished()) {
    (void)worker.release();
    return false;
  }
  // The worker has already reported its end, so this wait should be short; it comes before the
  // object is destroyed.
  worker->WaitFor();
  worker.reset();
  return true;
}

}  // namespace

std::string GatewaySettingsRead::GatewayLabel() const {
  return useDataSnap ? dataSnapHost + ":" + dataSnapPort : gatewayAddress + ":" + gatewayPort;
}

AgentStartup::AgentStartup(AgentStartupOptions options)
    : options_(std::move(options)), dataSnap_(std::make_unique<remote::DataSnapConnection>()) {}

// Harmless after an explicit StopWorkers, which leaves all worker pointers null.
AgentStartup::~AgentStartup() {
  StopWorkers(std::chrono::seconds(30));
}

void AgentStartup::ShowStartupLine(const std::string& text, const char* kind) {
  if (options_.statusView)
    options_.statusView->AddStatusLine(
        {status::FormatStatusTime(std::chrono::system_clock::now()), kind, text});
}

static void EnableDiagnosticLog() {
  diag::DiagnosticLogSettings log;
  log.processName = kDiagnosticProcessName;
  log.folder = ApplicationDataFolder();
  log.tcpHost = GetCommandLineOption("DIAG_LOG_HOST", false);
  const std::string port = GetCommandLineOption("DIAG_LOG_PORT", false);
  try {
    log.tcpPort = port.empty() ? 0 : std::stoi(port);
  } catch (const std::exception&) {
    log.tcpPort = 0;  // a bad port only means no viewer
  }
  diag::Enable(log);
}

std::optional<LocalConfiguration> AgentStartup::LoadConfiguration() {
  EnableDiagnosticLog();
  diag::MethodScope scope("LoadConfiguration");
  if (options_.makeSelfUpdate) {
    selfUpdate_ = options_.makeSelfUpdate();
    if (selfUpdate_) selfUpdate_->Start();
  }
  ShowStartupLine(kAgentVersionLine);
  for (const std::string& warning : UnknownOptionWarnings(CommandLineArguments()))
    ShowStartupLine(warning, "W");
  ReadSiblingProgramVersion();
  ShowStartupLine("DW Agent Version : " + VersionText(&AgentVersion));
  ShowStartupLine("Wardex/Station/Clinic Version : " + VersionText(&LocalWardexVersion));
  std::optional<LocalConfiguration> loaded =
      LoadLocalConfiguration([this](const std::string& line) { ShowStartupLine(line); });
  if (!loaded) return std::nullopt;
  configuration_ = *loaded;
  for (const std::string& warning : loaded->warnings) ShowStartupLine(warning, "W");
  ShowStartupLine("Local MySQL : " + LocalServerCreationText());
  return loaded;
}

std::string AgentStartup::LocalServerCreationText() const {
  return configuration_.database + "@" + configuration_.server + "/" + configuration_.user;
}

std::string AgentStartup::LocalServerStartupText() const {
  return configuration_.user + "@" + configuration_.server + "/" + configuration_.database;
}

dataaccess::ConnectionSettings AgentStartup::LocalSettings() const {
  dataaccess::ConnectionSettings s;
  s.host = configuration_.server;
  s.port = options_.localPort == 0 ? 3306 : options_.localPort;
  s.user = configuration_.user;
  s.password = configuration_.password;
  s.database = configuration_.database;
  return s;
}

void AgentStartup::RequireHospitalTables(dataaccess::MySqlConnection& connection) {
  const packet::DataPacket rows = connection.Query(sync::PresentHospitalTablesSql());
  std::vector<std::string> present;
  for (size_t r = 0; r < rows.rowCount(); ++r)
    present.push_back(packet::ValueToText(rows.value(r, 0)));
  const std::vector<std::string> missing = sync::MissingHospitalTables(present);
  if (missing.empty()) return;
  localUnusable_ = true;
  throw std::runtime_error(sync::MissingHospitalTablesError(configuration_.database, missing));
}

// Default host and port apply only when a query succeeds with empty text. If one fails, the error
// is logged and the fields not yet reached keep their earlier values.
void AgentStartup::ReadGatewaySettings(dataaccess::MySqlConnection& connection) {
  try {
    connection.Execute("set @@net_read_timeout=30000");
    connection.Execute("set @@net_write_timeout=30000");
    packet::DataPacket code = connection.Query("select hospitalcode from opdconfig");
    if (code.rowCount() > 0) gateway_.hospitalCode = packet::ValueToText(code.value(0, 0));
    const std::string host = ValueText(connection, SettingSql("PCU_DW_XE_EMR_URL"));
    gateway_.dataSnapHost = host.empty() ? "127.0.0.1" : host;
    gateway_.useDataSnap = ValueText(connection, SettingSql("PCU_DW_EMR_TARKO_XE")) == "Y";
    const std::string port = ValueText(connection, SettingSql("PCU_DW_XE_EMR_PORT"));
    gateway_.dataSnapPort = port.empty() ? "211" : port;
  } catch (const std::exception& e) {
    diag::LogError(std::string("Worker start-up settings: ") + e.what());
  }
  // Read only when the DataSnap switch is not exactly "Y". These two have no default: a missing
  // row leaves them empty.
  if (!gateway_.useDataSnap) {
    gateway_.gatewayAddress = ValueText(connection, SettingSql("PCU_DW_EMR_URL"));
    gateway_.gatewayPort = ValueText(connection, SettingSql("PCU_DW_EMR_PORT"));
  }
}

bool AgentStartup::StartWorkers() {
  diag::MethodScope scope("StartWorkers");
  const dataaccess::ConnectionSettings local = LocalSettings();
  {
    dataaccess::MySqlConnection connection(local);
    for (;;) {
      try {
        localUnusable_ = false;
        connection.Open();
        RequireHospitalTables(connection);
        break;
      } catch (const std::exception& e) {
        if (options_.onLocalConnectFailure) {
          if (!options_.onLocalConnectFailure(e.what())) return false;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(kDefaultReconnectPauseMs));
        }
      }
    }
    ReadGatewaySettings(connection);
  }

  const wire::Credentials credentials{gateway_.hospitalCode, configuration_.unitSecret,
                                      configuration_.datacenterSecureKey};
  dataSnap_->Configure(GatewayHttp(gateway_.dataSnapHost, gateway_.dataSnapPort, credentials));

  watchdog_ = std::make_unique<sync::TMySQLCheckThread>(local);
  watchdog_->Start();

  sync::SyncThreadSettings settings;
  settings.local = local;
  settings.statusView = options_.statusView;
  settings.sqlConnection = dataSnap_.get();
  settings.progressBar = options_.progressView;
  settings.unitSecret = configuration_.unitSecret;
  settings.datacenterSecureKey = configuration_.datacenterSecureKey;
  settings.configureBaseClient = true;
  syncThread_ = std::make_unique<sync::TTarkoDWSyncThread>(settings);
  const std::string tableList = GetCommandLineOption("TABLELIST", false);
  if (!tableList.empty()) {
    ShowStartupLine("Force table list : " + tableList);
    syncThread_->FForceTableList = CommaList(tableList);
  }
  syncThread_->FSyncMode = 2;
  syncThread_->SetRunOnce(options_.runOnce);
  status::TrafficView* view = options_.trafficView;
  syncThread_->FRtcHttpClientDataInEvent = [this, view](int64_t bytes) {
    const int64_t total = traffic_.AddIn(static_cast<uint32_t>(bytes));
    try {
      if (view) view->ShowDataIn(total);
    } catch (...) {
    }
  };
  syncThread_->FRtcHttpClientDataOutEvent = [this, view](int64_t bytes) {
    const int64_t total = traffic_.AddOut(static_cast<uint32_t>(bytes));
    try {
      if (view) view->ShowDataOut(total);
    } catch (...) {
    }
  };
  syncThread_->Start();

  if (options_.makeHeartbeat) {
    HeartbeatSettings heartbeat;
    heartbeat.hospitalCode = gateway_.hospitalCode;
    // With the DataSnap gateway the heartbeat reports that gateway's address and port.
    heartbeat.gatewayIpAddress =
        gateway_.useDataSnap ? gateway_.dataSnapHost : gateway_.gatewayAddress;
    heartbeat.etlVersion = VersionText(&AgentVersion);
    try {
      heartbeat.gatewayPort =
          PortNumber(gateway_.useDataSnap ? gateway_.dataSnapPort : gateway_.gatewayPort);
      heartbeat_ = options_.makeHeartbeat(heartbeat);
      if (heartbeat_) heartbeat_->Start();
    } catch (const std::exception& e) {
      // A gateway port that is no number stops the heartbeat only; the engine, already running,
      // reports the unusable gateway itself.
      diag::LogError(std::string("Heartbeat not started : ") + e.what());
    }
  }
  return true;
}

bool AgentStartup::StopWorkers(std::chrono::milliseconds timeout) {
  // A worker waiting for a stalled gateway would otherwise wait for the transport's idle time-out.
  remote::AbortAllTransfers(true);
  for (WorkerThread* w : {selfUpdate_.get(), watchdog_.get(),
                          static_cast<WorkerThread*>(syncThread_.get()), heartbeat_.get()}) {
    if (w) w->Terminate();
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_ptr<WorkerThread> sync(syncThread_.release());
  bool all = StopOne(sync, deadline);
  all = StopOne(heartbeat_, deadline) && all;
  all = StopOne(watchdog_, deadline) && all;
  all = StopOne(selfUpdate_, deadline) && all;
  remote::AbortAllTransfers(false);
  return all;
}

}  // namespace tarko::shell
