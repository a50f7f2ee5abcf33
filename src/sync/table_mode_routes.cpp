/*
 * Builds one shared set of callbacks that pass a table on to the sync thread's date and hn-bucket
 * methods, leaving the integer-key route empty, so a caller must test a route before calling it.
 */
#include "sync/table_mode_routes.h"

#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

const TableModeRoutes& BuiltTableModeRoutes() {
  static const TableModeRoutes routes{
      .integerKeySplit = nullptr,
      .byDate =
          [](TTarkoDWSyncThread& t, const std::string& table, const std::string& guid,
             const std::string& date, const std::string& hcode, packet::Timestamp minDate) {
            t.SynchronizeDWTableBySQLDate(table, guid, date, hcode, minDate);
          },
      .byHN =
          [](TTarkoDWSyncThread& t, const std::string& table, const std::string& guid,
             const std::string& hcode, int buckets) {
            t.SynchronizeDWTableByHN(table, guid, hcode, buckets);
          },
  };
  return routes;
}

}  // namespace tarko::sync
