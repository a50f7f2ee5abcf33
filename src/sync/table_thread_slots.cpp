#include "sync/table_thread_slots.h"

#include <algorithm>

#include "common/globals.h"

namespace tarko::sync {

void CountTableThreadIn(const std::string& table) {
  RecursiveMutexLock lock(GlobalSyncLock);
  ++GlobalCurrentTableSyncCount;
  if (!table.empty()) GlobalCurrentTableList.push_back(table);
}

void CountTableThreadOut(const std::string& table) {
  RecursiveMutexLock lock(GlobalSyncLock);
  --GlobalCurrentTableSyncCount;
  auto it = std::find(GlobalCurrentTableList.begin(), GlobalCurrentTableList.end(), table);
  if (it != GlobalCurrentTableList.end()) GlobalCurrentTableList.erase(it);
}

int CurrentTableThreadCount() {
  RecursiveMutexLock lock(GlobalSyncLock);
  return GlobalCurrentTableSyncCount;
}

void TableThreadGroup::SetWaiter(WorkerThread* waiter) {
  MutexLock lock(mutex_);
  waiter_ = waiter;
}

void TableThreadGroup::Join(WorkerThread* thread) {
  MutexLock lock(mutex_);
  threads_.push_back(thread);
}

void TableThreadGroup::Leave(WorkerThread* thread) {
  MutexLock lock(mutex_);
  threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
  if (waiter_) waiter_->Wake();
}

void TableThreadGroup::TerminateAll() {
  MutexLock lock(mutex_);
  for (WorkerThread* t : threads_) t->Terminate();
}

bool TableThreadGroup::Empty() {
  MutexLock lock(mutex_);
  return threads_.empty();
}

}  // namespace tarko::sync
