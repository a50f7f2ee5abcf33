/*
 * Counts held places against the limit, testing and incrementing under one lock so two threads
 * cannot both take the last place.
 */
#include "sync/sync_places.h"

#include <mutex>

#include "common/globals.h"

namespace tarko::sync {

bool TryTakeSyncPlace() {
  std::lock_guard lock(GlobalSyncLock);
  if (GlobalCurrentTableSyncCount >= GlobalMaxTableSyncCount.load()) return false;
  ++GlobalCurrentTableSyncCount;
  return true;
}

void GiveBackSyncPlace() {
  std::lock_guard lock(GlobalSyncLock);
  --GlobalCurrentTableSyncCount;
}

}  // namespace tarko::sync
