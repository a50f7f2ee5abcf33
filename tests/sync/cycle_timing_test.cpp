#include "sync/cycle_timing.h"

#include <gtest/gtest.h>

namespace tarko::sync {
namespace {

TEST(CycleTiming, DueRule) {
  const struct {
    int32_t runCount, waitMinute;
    int64_t elapsedMs, retryDelayMs;
    bool due;
  } cases[] = {
      {0, 720, 0, 0, true},      // the first pass always runs
      {0, 0, 0, 300000, true},   // even with a back-off pending
      {1, 0, 1, 0, true},        // interval 0: the next pass
      {1, 0, 0, 0, false},       // strictly more than the interval
      {1, 5, 300000, 0, false},  // exactly 5 minutes is not more
      {1, 5, 300001, 0, true},
      {3, 0, 1500, 2000, false},  // a refused unit waits for its back-off
      {3, 0, 2000, 2000, true},
      {1, 720, 43200001, 300000, true},      // the back-off never lengthens a long interval
      {1, 0x7fffffff, 1LL << 40, 0, false},  // 64-bit arithmetic: no overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CycleIsDue(c.runCount, c.waitMinute, c.elapsedMs, c.retryDelayMs), c.due)
        << c.runCount << " " << c.waitMinute << " " << c.elapsedMs << " " << c.retryDelayMs;
  }
}

TEST(CycleTiming, WaitLineMinutesCountDownFromTheIntervalToOne) {
  EXPECT_EQ(MinutesToWait(720, 0, 0), 721);
  EXPECT_EQ(MinutesToWait(720, 1, 0), 720);
  EXPECT_EQ(MinutesToWait(720, 720 * kMsPerMinute - 1, 0), 1);
  EXPECT_EQ(MinutesToWait(0, 500, 0), 1);  // truncated toward zero, plus one
  EXPECT_EQ(MinutesToWait(0, 0, 180000), 4);
}

TEST(CycleTiming, RefusalBackOffDoublesUpToItsCap) {
  int64_t delay = 0;
  std::vector<int64_t> seen;
  for (int i = 0; i < 12; ++i) seen.push_back(delay = NextAccessRetryDelay(delay));
  EXPECT_EQ(seen[0], 1000);
  EXPECT_EQ(seen[1], 2000);
  EXPECT_EQ(seen[8], 256000);
  EXPECT_EQ(seen[9], kAccessRetryCapMs);
  EXPECT_EQ(seen[11], kAccessRetryCapMs);
}

}  // namespace
}  // namespace tarko::sync
