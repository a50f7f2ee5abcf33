// TWardexBaseThread: the base of the agent's auxiliary workers (heartbeat, self-update). It gives
// them a data folder, an optional connection to the local database (the "master" connection) and
// statements on it. The shared remote-function client of the workers is BaseRemoteClient
// (base_remote_client.h). Subclasses supply Execute(); a subclass that may be destroyed while it
// runs calls Stop() first in its destructor (see common/worker_thread.h).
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
  // A deadlock runs the statement again, up to FDeadlockAttempts tries FDeadlockPauseMs apart,
  // and stops trying once termination is asked; other errors and the last deadlock go to the
  // diagnostic log and are raised.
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
  int FDeadlockAttempts = 10;
  int FDeadlockPauseMs = 200;

 protected:
  std::string FLastSQL;

 private:
  dataaccess::ConnectionSettings MasterSettings() const;
  std::optional<packet::DataPacket> RunMasterStatement(const std::string& statement,
                                                       bool dataChanging);
  std::unique_ptr<dataaccess::MySqlConnection> FMasterConnection;
};

// "yyyy-mm-dd hh.nn.ss.zzz" of the local time now, as thread log file names carry it.
std::string ThreadLogTimeText();

}  // namespace tarko::workerbase
