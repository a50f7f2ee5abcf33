/*
 * Synchronizes a single table: tests that it exists locally, prepares the datacenter session,
 * loads the table's list row and GUID map, then hands over to the table dispatcher. Each step runs
 * only when the one before it succeeded. The list row supplies the minimum date for the
 * dispatcher, and an error in the work ends as a status line, so the closing steps are still
 * reached.
 */
#include "sync/tarko_dw_single_table_sync_thread.h"

#include <stdexcept>

#include "common/diagnostic_log.h"
#include "dataaccess/packet/client_dataset.h"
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
  // A plain name may hold '_', which "like" takes as any one character: unescaped, a_b would also
  // be found through a table named axb.
  std::optional<DataPacket> tables =
      OpenLocalData("show tables like \"" + SqlLikeExact(FSynctableName) + "\"");
  return tables && tables->rowCount() > 0;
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

void TTarkoDWSingleTableSyncThread::Execute() {
  bool entered = false;
  try {
    if (TableExistsLocally()) {
      diag::EnterMethod(kMethod);
      entered = true;
      FMuteListView = true;
      try {
        if (PrepareDatacenterSession()) {
          FMuteListView = false;
          if (LoadTableConfiguration()) {
            packet::Timestamp minDate = ZeroTimestamp();
            // Without a list row the minimum date stays the zero date-time.
            if (FDWTableSyncListCDS.recordCount() > 0) {
              FDWTableSyncListCDS.first();
              minDate = ValueToTimestamp(FDWTableSyncListCDS.fieldByName("min_date").value());
            }
            DoSychronizeDWTableName(FSynctableName, fSyncParam1, fSyncParam2, fSyncParam3,
                                    FTableSyncModeID, minDate);
          }
        }
      } catch (const std::exception& e) {
        LogStatus(FSynctableName, e.what());
        // The table's place stays taken during this pause, as the count out comes after it.
        SleepUnlessTerminated(kErrorPauseMs);
      }
    }
  } catch (...) {
    // the local table check failed: nothing ran, and the place is given back below
  }
  CountTableThreadOut(FSynctableName);
  if (entered) diag::LeaveMethod(kMethod);
  if (FGroup) FGroup->Leave(this);
}

}  // namespace tarko::sync
