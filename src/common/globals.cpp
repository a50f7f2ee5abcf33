#include "common/globals.h"

namespace tarko {

RecursiveMutex GlobalSyncLock;
std::atomic<int> GlobalMaxTableSyncCount{3};
int GlobalCurrentTableSyncCount = 0;
std::vector<std::string> GlobalCurrentTableList;

std::atomic<bool> LowServerLoadEnabled{true};
std::atomic<int> LocalRunningQueryCount{0};
std::atomic<int> LocalLockedQueryCount{0};

Mutex GlobalVersionLock;
std::string AgentVersion;
std::string LocalWardexVersion;
std::string GlobalApplicationVersion;

RecursiveMutex BaseRemoteLock;

bool TryReadCurrentTables(int& count, std::vector<std::string>& tables) {
  if (!GlobalSyncLock.try_lock()) return false;
  RecursiveMutexLock lock(GlobalSyncLock, kAdoptLock);
  count = GlobalCurrentTableSyncCount;
  tables = GlobalCurrentTableList;
  return true;
}

}  // namespace tarko
