/*
 * Tracks the running slice threads in a set under one mutex, and WaitForAll returns once Left has
 * emptied it. The wait gives the mutex up while it sleeps, which lets threads leave.
 */
#include "sync/date_slice_group.h"

#include <chrono>

namespace tarko::sync {

void DateSliceGroup::Joined(WorkerThread* thread) {
  MutexLock lock(mutex_);
  running_.insert(thread);
}

void DateSliceGroup::Left(WorkerThread* thread, const std::string& error) {
  {
    MutexLock lock(mutex_);
    running_.erase(thread);
    if (!error.empty()) failures_.push_back(error);
  }
  changed_.notify_all();
}

void DateSliceGroup::WaitForAll(const std::function<bool()>& stopRequested) {
  MutexLock lock(mutex_);
  while (!running_.empty()) {
    // Holding the lock keeps the pointers usable: no thread can finish Left while it is asked to
    // terminate.
    if (stopRequested && stopRequested())
      for (WorkerThread* t : running_) t->Terminate();
    // The stop request is a flag of another thread; look at it again now and then.
    changed_.wait_for(mutex_, std::chrono::milliseconds(200));
  }
}

int DateSliceGroup::Running() const {
  MutexLock lock(mutex_);
  return static_cast<int>(running_.size());
}

std::vector<std::string> DateSliceGroup::Failures() const {
  MutexLock lock(mutex_);
  return failures_;
}

}  // namespace tarko::sync
