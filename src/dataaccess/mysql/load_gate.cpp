/*
 * Polls the running count and then the locked count, sleeping between looks, until each is at or
 * below its limit.
 */
#include "dataaccess/mysql/load_gate.h"

namespace tarko::dataaccess {
namespace {

bool WaitWhile(const std::atomic<int>& count, int limit, const char* text,
               const LoadGateWaiter& waiter) {
  while (count.load(std::memory_order_relaxed) > limit) {
    waiter.report(text);
    if (!waiter.sleep(kLoadGateWaitMs)) return false;
  }
  return true;
}

}  // namespace

void WaitForLowServerLoad(const LoadGateWaiter& waiter) {
  if (!LoadGateOn()) return;
  // A thread asked to end must not start the second wait.
  if (!WaitWhile(LocalRunningQueryCount, kLoadGateRunningLimit, kRunningQueryWaitText, waiter))
    return;
  WaitWhile(LocalLockedQueryCount, kLoadGateLockedLimit, kLockedQueryWaitText, waiter);
}

}  // namespace tarko::dataaccess
