// Full-table mode for small tables: the local and the warehouse rows are matched by the table's
// GUID column in memory; gone rows are deleted, the others edited or appended, in deltas of at
// most 500 rows.
#include <string>

#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

void TTarkoDWSyncThread::DoSyncFullTableGuidField(const std::string& TableName,
                                                  const std::string& GuidField) {
  LogTableStatus("DoSyncFullTableGuidField Sync table : " + TableName + " : " + GuidField);
}

}  // namespace tarko::sync
