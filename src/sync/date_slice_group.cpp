/*
 * Keeps a mutex-guarded set of running threads that Joined fills and Left empties. Left also
 * collects errors and wakes WaitForAll, which returns once the set is empty.
 */
#include "sync/date_slice_group.h"

#include <chrono>

namespace tarko::sync {

void DateSliceGroup::Joined(WorkerThread* thread) {
  std::lock_guard lock(mutex_);
  running_.insert(thread);
}

void DateSliceGroup::Left(WorkerThread* thread, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(thread);
    if (!error.empty()) failures_.push_back(error);
  }
  changed_.notify_all();
}

void DateSliceGroup::WaitForAll(const std::function<bool()>& stopRequested) {
  std::unique_lock lock(mutex_);
  while (!running_.empty()) {
    // Terminate is called with mutex_ held: Left needs the same lock, so no listed thread can
    // finish leaving while its pointer is used.
    if (stopRequested && stopRequested())
      for (WorkerThread* t : running_) t->Terminate();
    // The stop request is a flag of another thread; look at it again now and then.
    changed_.wait_for(lock, std::chrono::milliseconds(200));
  }
}

int DateSliceGroup::Running() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(running_.size());
}

std::vector<std::string> DateSliceGroup::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

}  // namespace tarko::sync
