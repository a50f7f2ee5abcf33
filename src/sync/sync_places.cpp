#include "sync/sync_places.h"

#include <mutex>

#include "common/globals.h"

namespace tarko::sync {

bool TryTakeSyncPlace() {
  RecursiveMutexLock lock(GlobalSyncLock);
  if (GlobalCurrentTableSyncCount >= GlobalMaxTableSyncCount.load()) return false;
  ++GlobalCurrentTableSyncCount;
  return true;
}

void GiveBackSyncPlace() {
  RecursiveMutexLock lock(GlobalSyncLock);
  --GlobalCurrentTableSyncCount;
}

}  // namespace tarko::sync
