// When the sync thread runs its next cycle, and what its wait line shows.
#pragma once

#include <cstdint>

namespace tarko::sync {

inline constexpr int64_t kMsPerMinute = 60000;
// A refused unit is asked again after 1 s, then 2 s, 4 s, ... up to this pause.
inline constexpr int64_t kAccessRetryCapMs = 300000;

// A cycle is due on the first pass, and later once more than `waitMinute` minutes have passed
// since the last attempt ended, but never before `retryDelayMs` (the back-off of a refused unit).
bool CycleIsDue(int32_t runCount, int32_t waitMinute, int64_t elapsedMs, int64_t retryDelayMs);

// Whole minutes until the next cycle, as the wait line shows them: the time left truncated toward
// zero, plus one.
int64_t MinutesToWait(int32_t waitMinute, int64_t elapsedMs, int64_t retryDelayMs);

// The pause before asking again after a refusal that followed a pause of `currentMs` (0: none).
int64_t NextAccessRetryDelay(int64_t currentMs);

}  // namespace tarko::sync
