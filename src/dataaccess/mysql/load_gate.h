// The load gate of the engine's local reads: while "Low server load" is on and the watchdog saw
// the local server busy, a reading thread waits, rewriting its status line once a second.
#pragma once

#include <functional>
#include <string>

#include "common/globals.h"

namespace tarko::dataaccess {

inline constexpr int kLoadGateRunningLimit = 3;
inline constexpr int kLoadGateLockedLimit = 1;
inline constexpr int kLoadGateWaitMs = 1000;
inline constexpr char kRunningQueryWaitText[] = "MySQL running query over 3 .... ";
inline constexpr char kLockedQueryWaitText[] = "MySQL query locked over 1 .... ";

struct LoadGateWaiter {
  std::function<void(const std::string&)> report;  // the thread's LogTableStatus
  std::function<bool(int)> sleep;                  // false when the thread is asked to end
};

// Waits on the running count, then on the locked count (the first wait is not repeated after
// the second). Returns at once when the setting is off.
void WaitForLowServerLoad(const LoadGateWaiter& waiter);

inline bool LoadGateOn() {
  return LowServerLoadEnabled.load(std::memory_order_relaxed);
}

}  // namespace tarko::dataaccess
