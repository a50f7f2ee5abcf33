/*
 * Plain arithmetic on millisecond values that the caller passes in; no clock is read and nothing
 * is kept between calls.
 */
#include "sync/cycle_timing.h"

#include <algorithm>

namespace tarko::sync {

bool CycleIsDue(int32_t runCount, int32_t waitMinute, int64_t elapsedMs, int64_t retryDelayMs) {
  if (runCount == 0) return true;
  return elapsedMs > static_cast<int64_t>(waitMinute) * kMsPerMinute && elapsedMs >= retryDelayMs;
}

int64_t MinutesToWait(int32_t waitMinute, int64_t elapsedMs, int64_t retryDelayMs) {
  const int64_t waitMs = std::max(static_cast<int64_t>(waitMinute) * kMsPerMinute, retryDelayMs);
  // With 5 minutes to wait and 90000 ms elapsed, 210000 / 60000 gives 3, and plus one shows 4.
  return (waitMs - elapsedMs) / kMsPerMinute + 1;
}

int64_t NextAccessRetryDelay(int64_t currentMs) {
  if (currentMs <= 0) return 1000;
  return std::min(currentMs * 2, kAccessRetryCapMs);
}

}  // namespace tarko::sync
