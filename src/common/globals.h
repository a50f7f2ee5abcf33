// The process-wide values of the agent, created at program start. Each notes what guards it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko {

// Serializes the DataSnap operations of all engine threads, and guards
// GlobalCurrentTableSyncCount and GlobalCurrentTableList. Never wait for the main thread while
// holding it; the main thread's refresh only ever try-locks it.
extern RecursiveMutex GlobalSyncLock;

extern std::atomic<int> GlobalMaxTableSyncCount;  // 1..25, initially 3; the "Max thread" editor
extern int GlobalCurrentTableSyncCount TARKO_GUARDED_BY(GlobalSyncLock);
extern std::vector<std::string> GlobalCurrentTableList TARKO_GUARDED_BY(GlobalSyncLock);

// Load gate: written by the main thread / the process-list watchdog, read by engine threads
// without a lock (each is one atomic value).
extern std::atomic<bool> LowServerLoadEnabled;   // initially true
extern std::atomic<int> LocalRunningQueryCount;  // initially 0
extern std::atomic<int> LocalLockedQueryCount;   // initially 0

// Version texts.
extern Mutex GlobalVersionLock;
extern std::string AgentVersion TARKO_GUARDED_BY(GlobalVersionLock);
extern std::string LocalWardexVersion TARKO_GUARDED_BY(GlobalVersionLock);
extern std::string GlobalApplicationVersion TARKO_GUARDED_BY(GlobalVersionLock);

// Makes each call on the worker-thread base's shared remote-function client exclusive.
extern RecursiveMutex BaseRemoteLock;

// Snapshot of the scheduler's values for displays; returns false (leaving the outputs alone)
// when GlobalSyncLock is busy, so a display never blocks on an engine thread.
bool TryReadCurrentTables(int& count, std::vector<std::string>& tables);

}  // namespace tarko
