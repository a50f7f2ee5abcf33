// The table's records at the datacenter after it ran: one send-log row per table, its status row
// in the unit's warehouse database, and the unit's average completion.
#include <string>

#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

void TTarkoDWSyncThread::WriteTableSendLog(const std::string& /*TableName*/, int64_t /*LocalCount*/,
                                           const packet::Timestamp& /*Start*/,
                                           const packet::Timestamp& /*End*/,
                                           int64_t /*RemoteCount*/) {}

void TTarkoDWSyncThread::UpdateTableSyncStatus(const std::string& /*TableName*/) {}

}  // namespace tarko::sync
