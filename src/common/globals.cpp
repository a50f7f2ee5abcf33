/*
 * Defines the process-wide values with their starting states, and a snapshot function for
 * displays.
 */
#include "common/globals.h"

namespace tarko {

std::recursive_mutex GlobalSyncLock;
std::atomic<int> GlobalMaxTableSyncCount{3};
int GlobalCurrentTableSyncCount = 0;
std::vector<std::string> GlobalCurrentTableList;

std::atomic<bool> LowServerLoadEnabled{true};
std::atomic<int> LocalRunningQueryCount{0};
std::atomic<int> LocalLockedQueryCount{0};

std::mutex GlobalVersionLock;
std::string AgentVersion;
std::string LocalWardexVersion;
std::string GlobalApplicationVersion;

RecursiveMutex BaseRemoteLock;

// Count and list are copied under one lock, so they match each other. The mutex is recursive: a
// thread already holding it succeeds here.
bool TryReadCurrentTables(int& count, std::vector<std::string>& tables) {
  std::unique_lock lock(GlobalSyncLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  count = GlobalCurrentTableSyncCount;
  tables = GlobalCurrentTableList;
  return true;
}

}  // namespace tarko
