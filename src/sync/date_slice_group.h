// The date-slice threads one by-date run started: the run waits for all of them before its last
// step, so the table is complete when the mode returns, and a stop request reaches them.
// Shared by the run and its threads (std::shared_ptr), so it outlives whichever ends last.
#pragma once

#include <condition_variable>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "common/worker_thread.h"

namespace tarko::sync {

class DateSliceGroup {
 public:
  // Called by the run before it starts the thread.
  void Joined(WorkerThread* thread);
  // Called by the thread as the very last step of its work, with the error that ended the work
  // early (empty when it completed); the thread object is not touched by the group afterwards.
  void Left(WorkerThread* thread, const std::string& error = {});
  // Waits until every joined thread has left. While `stopRequested` answers true, the threads
  // still running are asked to terminate (they still leave, so the wait still ends).
  void WaitForAll(const std::function<bool()>& stopRequested);
  int Running() const;
  // The errors of the threads that did not complete, in the order they ended.
  std::vector<std::string> Failures() const;

 private:
  mutable Mutex mutex_;
  std::condition_variable_any changed_;
  std::set<WorkerThread*> running_ TARKO_GUARDED_BY(mutex_);
  std::vector<std::string> failures_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::sync
