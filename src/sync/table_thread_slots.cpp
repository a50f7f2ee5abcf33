/*
 * Keeps two separate records of running threads: process-wide totals under GlobalSyncLock, and the
 * group of one run under that group's own mutex. Neither updates the other, so a thread that
 * belongs in both must be entered and removed in both.
 */
#include "sync/table_thread_slots.h"

#include <algorithm>

#include "common/globals.h"

namespace tarko::sync {

void CountTableThreadIn(const std::string& table) {
  std::lock_guard lock(GlobalSyncLock);
  ++GlobalCurrentTableSyncCount;
  if (!table.empty()) GlobalCurrentTableList.push_back(table);
}

void CountTableThreadOut(const std::string& table) {
  std::lock_guard lock(GlobalSyncLock);
  --GlobalCurrentTableSyncCount;
  auto it = std::find(GlobalCurrentTableList.begin(), GlobalCurrentTableList.end(), table);
  if (it != GlobalCurrentTableList.end()) GlobalCurrentTableList.erase(it);
}

int CurrentTableThreadCount() {
  std::lock_guard lock(GlobalSyncLock);
  return GlobalCurrentTableSyncCount;
}

void TableThreadGroup::SetWaiter(WorkerThread* waiter) {
  std::lock_guard lock(mutex_);
  waiter_ = waiter;
}

void TableThreadGroup::Join(WorkerThread* thread) {
  std::lock_guard lock(mutex_);
  threads_.push_back(thread);
}

void TableThreadGroup::Leave(WorkerThread* thread) {
  std::lock_guard lock(mutex_);
  threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
  // Done under the mutex, so SetWaiter(nullptr) cannot return during the wake and the waiter may
  // be freed afterwards.
  if (waiter_) waiter_->Wake();
}

void TableThreadGroup::TerminateAll() {
  std::lock_guard lock(mutex_);
  // Leave needs the same mutex, so no member can leave and free itself during this loop.
  for (WorkerThread* t : threads_) t->Terminate();
}

bool TableThreadGroup::Empty() {
  std::lock_guard lock(mutex_);
  return threads_.empty();
}

}  // namespace tarko::sync
