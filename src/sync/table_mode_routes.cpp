#include "sync/table_mode_routes.h"

#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

const TableModeRoutes& BuiltTableModeRoutes() {
  static const TableModeRoutes routes{};
  return routes;
}

}  // namespace tarko::sync
