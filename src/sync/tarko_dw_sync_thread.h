// TTarkoDWSyncThread: the synchronization engine thread. It owns its local connection and its
// remote-function client; its operations live in several source files:
//   tarko_dw_sync_thread.cpp  life cycle, ShowStatus / LogStatus / LogTableStatus
//   sync_local_access.cpp     OpenLocalData, GetLocalValue, ExecLocalSQL, ApplyLocalUpdates, ...
//                             behind the load gate (dataaccess/mysql/load_gate.h)
//   sync_remote_access.cpp    OpenDWRemoteData, CallGetCDSDB, ApplyDWRemoteUpdates, DataSnap, ...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/worker_thread.h"
#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/packet/data_packet.h"
#include "status/status_view.h"

namespace tarko::dataaccess {
class MySqlConnection;
}  // namespace tarko::dataaccess
namespace tarko::remote {
class RtcClient;
class DataSnapConnection;
}  // namespace tarko::remote

namespace tarko::sync {

using packet::DataPacket;
using packet::Value;
using status::StatusLine;
using status::StatusView;

class TTarkoDWSyncThread : public WorkerThread {
 public:
  // `local` is the thread's own local connection (character set tis620, compression on); it is
  // opened on first use, in the thread.
  TTarkoDWSyncThread(const dataaccess::ConnectionSettings& local, StatusView* statusView,
                     remote::DataSnapConnection* sqlConnection);
  ~TTarkoDWSyncThread() override;

  // Status lines (this thread's own last line is the one LogStatus rewrites).
  void ShowStatus(const std::string& kind, const std::string& text);
  void LogStatus(const std::string& kind, const std::string& text) noexcept;
  void LogTableStatus(const std::string& text) noexcept;

  // Local database (the load gate applies to the reads).
  std::optional<DataPacket> OpenLocalData(const std::string& sql);
  Value GetLocalValue(const std::string& sql);
  void ExecLocalSQL(const std::string& sql);
  int ApplyLocalUpdates(const DataPacket& delta, const std::string& sql);
  std::string GetLocalServerVariable(const std::string& name);
  // Returns once the local connection is open; every failed attempt adds two "E" lines.
  void EnsureLocalConnection();

  // Datacenter.
  std::optional<DataPacket> OpenDWRemoteData(const std::string& sql);
  std::optional<DataPacket> OpenDatacenterRemoteData(const std::string& sql);
  Value GetDWRemoteValue(const std::string& sql);
  Value GetDWRemoteValueOnce(const std::string& sql);
  void ExecDWRemoteSQL(const std::string& database, const std::string& sql);
  void ApplyDWRemoteUpdates(const std::string& sql, const DataPacket& delta);
  void ApplyDatacenterRemoteUpdates(const std::string& sql, const DataPacket& delta);
  void ConnectDataSnap();
  std::optional<DataPacket> CallGetCDSDB(const std::string& database, const std::string& sql);
  int64_t CallUpdateCDSDB(const std::string& database, const std::string& sql,
                          const DataPacket& delta);

  // Settings the cycle preparation fills in.
  std::string FHospitalCode;
  std::string FMdatabase;
  std::string CurrentDWTableName;
  bool FMuteListView = false;
  bool FUseDatacenterXELibrary = false;
  std::string FRTCDatacenterAddr;
  std::string FRTCDatacenterPort;
  std::string fLastWardexGetDataSetSQL;

  // Pause between two failed connection attempts, so an unreachable server does not flood the
  // status list.
  int FReconnectPauseMs = 1000;

  dataaccess::MySqlConnection& MyConnection() { return *MyConnection_; }
  remote::RtcClient& RtcClient() { return *RtcClient_; }

 protected:
  void Execute() override;

 private:
  std::unique_ptr<dataaccess::MySqlConnection> MyConnection_;
  std::unique_ptr<remote::RtcClient> RtcClient_;
  remote::DataSnapConnection* FSQLConnection;  // the window's; shared by all engine threads
  StatusView* FListView;
  StatusView::LineId FLastListItem = 0;
};

// Rows of "show full processlist" on `connection` whose Info is not empty.
int CountLocalRunningStatements(dataaccess::MySqlConnection& connection);

}  // namespace tarko::sync
