// Places of the per-table and date-slice threads: the process-wide count and table list (under
// GlobalSyncLock), and the group of threads one scheduler run started, so a stop request reaches
// them.
#pragma once

#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/worker_thread.h"

namespace tarko::sync {

// Counts a thread in (and names its table in GlobalCurrentTableList when `table` is not empty).
void CountTableThreadIn(const std::string& table);
// Counts a thread out and removes one occurrence of `table` from the list, if there is one.
void CountTableThreadOut(const std::string& table);
int CurrentTableThreadCount();

// The threads of one run that are still running. Each thread joins before it starts and leaves
// as the last thing it does, before it frees itself, so a member is always alive. The thread
// that waits for the run (the scheduler) is woken by every leave, so a place given back is
// taken at once instead of at its next look.
class TableThreadGroup {
 public:
  // The waiting thread, or nullptr once it no longer waits (it may then end and be freed).
  void SetWaiter(WorkerThread* waiter);
  void Join(WorkerThread* thread);
  void Leave(WorkerThread* thread);
  void TerminateAll();
  bool Empty();

 private:
  Mutex mutex_;
  std::vector<WorkerThread*> threads_ TARKO_GUARDED_BY(mutex_);
  WorkerThread* waiter_ TARKO_GUARDED_BY(mutex_) = nullptr;
};

}  // namespace tarko::sync
