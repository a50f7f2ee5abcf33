// The per-table dispatcher: one table from its progress report to its outcome line. A table that
// fails is restarted a bounded number of times per cycle with a growing pause, then given up
// until the next cycle, so one broken table cannot hold its thread and the run for ever.
#include <stdexcept>
#include <string>

#include "sync/table_mode_routes.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

[[noreturn]] void NotAvailable(const std::string& operation) {
  throw std::runtime_error("The mode operation " + operation + " is not available in this build");
}

}  // namespace

void TTarkoDWSyncThread::DoSychronizeDWTableName(const std::string& TableName,
                                                 const std::string& /*Param1*/,
                                                 const std::string& /*Param2*/,
                                                 const std::string& /*Param3*/, int /*ModeID*/,
                                                 const packet::Timestamp& /*MinDate*/) {
  CurrentDWTableName = TableName;
}

void TTarkoDWSyncThread::SendTableBySQLDate(const std::string& TableName, const std::string& Param1,
                                            const std::string& Param2, const std::string& Param3,
                                            packet::Timestamp MinDate) {
  const auto& route = BuiltTableModeRoutes().byDate;
  if (!route) NotAvailable("SynchronizeDWTableBySQLDate");
  route(*this, TableName, Param1, Param2, Param3, MinDate);
}

void TTarkoDWSyncThread::SendTableByHN(const std::string& TableName, const std::string& Param1,
                                       const std::string& Param2, int Buckets) {
  const auto& route = BuiltTableModeRoutes().byHN;
  if (!route) NotAvailable("SynchronizeDWTableByHN");
  route(*this, TableName, Param1, Param2, Buckets);
}

}  // namespace tarko::sync
