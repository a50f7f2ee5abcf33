// TTarkoDWSingleTableSyncThread: synchronizes one table of a run in a thread of its own. The
// scheduler counts it in before it starts; it counts itself out and leaves its run's group on
// every way out, then frees itself.
#pragma once

#include <memory>
#include <string>

#include "sync/table_thread_slots.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

class TTarkoDWSingleTableSyncThread : public TTarkoDWSyncThread {
 public:
  using TTarkoDWSyncThread::TTarkoDWSyncThread;

  // Published properties.
  std::string FSynctableName;
  std::string fSyncParam1;
  std::string fSyncParam2;
  std::string fSyncParam3;
  int FTableSyncModeID = 0;

  // The run's group of threads; the thread leaves it as its last step.
  void SetGroup(std::shared_ptr<TableThreadGroup> group) { FGroup = std::move(group); }

 protected:
  void Execute() override;

 private:
  bool TableExistsLocally();
  // The "E" line and the records of a listed table the local database does not hold.
  void ReportAbsentLocalTable();
  // Loads the table's own list row and the GUID map; false when asked to stop first.
  bool LoadTableConfiguration();

  std::shared_ptr<TableThreadGroup> FGroup;
};

}  // namespace tarko::sync
