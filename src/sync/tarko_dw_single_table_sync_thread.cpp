#include "sync/tarko_dw_single_table_sync_thread.h"

#include <optional>
#include <stdexcept>

#include "common/diagnostic_log.h"
#include "dataaccess/packet/client_dataset.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"

namespace tarko::sync {
namespace {

constexpr const char* kMethod = "TTarkoDWSingleTableSyncThread.execute";
constexpr int kErrorPauseMs = 5000;
constexpr int kReloadPauseMs = 1000;

}  // namespace

bool TTarkoDWSingleTableSyncThread::TableExistsLocally() {
  // A name that cannot stand bare in a statement is never run.
  if (!IsPlainSqlName(FSynctableName)) return false;
  const std::string sql = "show tables like \"" + SqlLikeExact(FSynctableName) + "\"";
  std::optional<DataPacket> tables = OpenLocalData(sql);
  // No answer says nothing about the table; only an answer without it says it is absent.
  if (!tables) throw std::runtime_error("No data packet returned [" + sql + "]");
  return tables->rowCount() > 0;
}

bool TTarkoDWSingleTableSyncThread::LoadTableConfiguration() {
  const std::string name = SqlTextLiteral(FSynctableName);
  const std::string listSql =
      "select * from datacenter.dw_table_sync_list where "
      "dw_table_sync_name = " +
      name + " order by order_number,dw_table_sync_name";
  const std::string mapSql = "select * from wdxguid_map where table_name = " + name;
  // An error and a missing packet both lead to another try after a second; a packet without rows
  // counts as an answer and ends the loop.
  for (;;) {
    try {
      if (std::optional<DataPacket> p = OpenDatacenterRemoteData(listSql)) {
        FDWTableSyncListCDS.loadFromPacket(*p);
        break;
      }
    } catch (const std::exception&) {
    }
    if (!SleepUnlessTerminated(kReloadPauseMs)) return false;
  }
  for (;;) {
    try {
      if (std::optional<DataPacket> p = OpenDatacenterRemoteData(mapSql)) {
        FTableFieldGUIDMapCDS.loadFromPacket(*p);
        break;
      }
    } catch (const std::exception&) {
    }
    if (!SleepUnlessTerminated(kReloadPauseMs)) return false;
  }
  return true;
}

void TTarkoDWSingleTableSyncThread::ReportAbsentLocalTable() {
  if (!IsPlainSqlName(FSynctableName)) {
    ReportTableNotRun(
        FSynctableName,
        "Table name " + FSynctableName + " is not a plain SQL name : not synchronized.",
        "not a plain SQL name");
    return;
  }
  const std::string copy = WarehouseDatabase(FHospitalCode) + "." + FSynctableName;
  std::string line = "Table " + FSynctableName + " is not in the local database " + FMdatabase +
                     " : not synchronized.";
  std::string reason = "not in the local database";
  // A table dropped at the hospital after it was copied: its warehouse copy is the only one
  // left, so it is never deleted for it.
  if (WarehouseTableExists(FSynctableName)) {
    line += " Its warehouse copy " + copy + " is left as it is.";
    reason += " (its warehouse copy is left as it is)";
  }
  ReportTableNotRun(FSynctableName, line, reason);
}

void TTarkoDWSingleTableSyncThread::Execute() {
  // Entered once the local table was looked up; left after the place is given back.
  std::optional<diag::MethodScope> scope;
  try {
    const bool present = TableExistsLocally();
    scope.emplace(kMethod, diag::LeaveRecord::OnReturn);
    FMuteListView = true;
    try {
      if (PrepareDatacenterSession()) {
        FMuteListView = false;
        if (Terminated()) {
          // stopped before it began: the table keeps its resume row
        } else if (!present) {
          ReportAbsentLocalTable();
        } else if (LoadTableConfiguration()) {
          packet::Timestamp minDate = ZeroTimestamp();
          if (FDWTableSyncListCDS.recordCount() > 0) {
            FDWTableSyncListCDS.first();
            minDate = ValueToTimestamp(FDWTableSyncListCDS.fieldByName("min_date").value());
          }
          DoSychronizeDWTableName(FSynctableName, fSyncParam1, fSyncParam2, fSyncParam3,
                                  FTableSyncModeID, minDate);
        }
      } else {
        RecordTableFailure(FSynctableName, "no datacenter address or port");
      }
    } catch (const std::exception& e) {
      RecordTableFailure(FSynctableName, e.what());
      LogStatus(FSynctableName, e.what());
      SleepUnlessTerminated(kErrorPauseMs);
    }
  } catch (const std::exception& e) {
    // the local table check failed: nothing ran, and the place is given back below
    RecordTableFailure(FSynctableName,
                       std::string("its local table could not be looked up : ") + e.what());
  } catch (...) {
    RecordTableFailure(FSynctableName, "its local table could not be looked up");
  }
  CountTableThreadOut(FSynctableName);
  scope.reset();
  if (FGroup) FGroup->Leave(this);
}

}  // namespace tarko::sync
