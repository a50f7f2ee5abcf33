// TWardexBaseThread: the base of the agent's auxiliary workers (heartbeat, self-update). It gives
// them a data folder, an optional connection to the local database (the "master" connection) and
// statements on it. The shared remote-function client of the workers is BaseRemoteClient
// (base_remote_client.h). Subclasses supply Execute().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/worker_thread.h"
#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::dataaccess {
class MySqlConnection;
}

namespace tarko::workerbase {

class TWardexBaseThread : public WorkerThread {
 public:
  // ZC: the master connection's settings, or none (the agent passes none). A port of 0 means 3306.
  explicit TWardexBaseThread(std::optional<dataaccess::ConnectionSettings> ZC = std::nullopt);
  ~TWardexBaseThread() override;

  // Creates the master connection and reads FHospitalCode through it; errors leave it unchanged.
  void OpenMasterConnection();
  void CloseMasterConnection() noexcept;

  // A packet for a query, nothing for a data-changing statement (or when termination was asked).
  // Deadlocks run the statement again; other errors go to the diagnostic log and are raised.
  std::optional<packet::DataPacket> ExecMasterSQL(const std::string& S);
  // First column of the first row; null when there is none.
  packet::Value GetMasterValue(const std::string& S);

  const std::string& LastSQL() const { return FLastSQL; }

  std::string FHospitalCode;
  std::string FMHost;
  std::string FMDatabase;
  std::string FMUser;
  std::string FMPassword;
  int32_t FMPort = 3306;
  std::string FApplicationDataPath;
  std::string FThreadLogFileName;
  uint32_t FCurrentMySQLThreadID = 0;

 protected:
  std::string FLastSQL;

 private:
  dataaccess::ConnectionSettings MasterSettings() const;
  std::unique_ptr<dataaccess::MySqlConnection> FMasterConnection;
};

// "yyyy-mm-dd hh.nn.ss.zzz" of the local time now, as thread log file names carry it.
std::string ThreadLogTimeText();

}  // namespace tarko::workerbase
