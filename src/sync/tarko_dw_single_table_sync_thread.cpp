#include "sync/tarko_dw_single_table_sync_thread.h"

namespace tarko::sync {

void TTarkoDWSingleTableSyncThread::Execute() {
  CountTableThreadOut(FSynctableName);
  if (FGroup) FGroup->Leave(this);
}

}  // namespace tarko::sync
