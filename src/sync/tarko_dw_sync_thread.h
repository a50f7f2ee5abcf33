// TTarkoDWSyncThread: the synchronization engine thread. It owns its local connection and its
// remote-function client; its operations live in several source files:
//   tarko_dw_sync_thread.cpp  life cycle, ShowStatus / LogStatus / LogTableStatus
//   sync_local_access.cpp     OpenLocalData, GetLocalValue, ExecLocalSQL, ApplyLocalUpdates, ...
//   sync_remote_access.cpp    OpenDWRemoteData, CallGetCDSDB, ApplyDWRemoteUpdates, DataSnap, ...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/worker_thread.h"
#include "dataaccess/packet/data_packet.h"
#include "sync/status_view.h"

namespace tarko::dataaccess {
class MySqlConnection;
struct ConnectionSettings;
}  // namespace tarko::dataaccess
namespace tarko::remote {
class RtcClient;
class DataSnapConnection;
}  // namespace tarko::remote

namespace tarko::sync {

using packet::DataPacket;
using packet::Value;

class TTarkoDWSyncThread : public WorkerThread {
 public:
  TTarkoDWSyncThread(const std::string& MHost, const std::string& MDatabase,
                     const std::string& MUser, const std::string& MPassword,
                     StatusView* statusView, remote::DataSnapConnection* sqlConnection);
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

}  // namespace tarko::sync
