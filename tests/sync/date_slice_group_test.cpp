/*
 * Runs two workers in a group whose wait polls a stop predicate, then checks the counting of
 * places against a limit of one. No test line terminates the workers itself, so the wait has to
 * pass the stop on to them.
 */
#include "sync/date_slice_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/globals.h"
#include "sync/sync_places.h"
#include "sync/table_thread_slots.h"

namespace tarko::sync {
namespace {

// Works until asked to stop, then leaves its group.
class StopWaiter : public WorkerThread {
 public:
  explicit StopWaiter(DateSliceGroup& group) : group_(group) {}

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::yield();
    group_.Left(this);
  }

 private:
  DateSliceGroup& group_;
};

TEST(DateSliceGroupTest, AStopRequestReachesTheThreadsAndTheWaitEnds) {
  DateSliceGroup group;
  StopWaiter a(group), b(group);
  // Joining comes before starting, so the group knows a worker before that worker can call Left.
  group.Joined(&a);
  group.Joined(&b);
  a.Start();
  b.Start();
  std::atomic<bool> stop{false};
  std::thread asker([&] { stop = true; });
  group.WaitForAll([&] { return stop.load(); });
  asker.join();
  EXPECT_EQ(group.Running(), 0);
  a.WaitFor();
  b.WaitFor();
}

TEST(SyncPlacesTest, APlaceIsTakenOnlyWhileOneIsFree) {
  // The limit is global, so its old value is put back afterwards.
  const int max = GlobalMaxTableSyncCount;
  GlobalMaxTableSyncCount = 1;
  ASSERT_TRUE(TryTakeSyncPlace());
  EXPECT_FALSE(TryTakeSyncPlace());
  GiveBackSyncPlace();
  EXPECT_TRUE(TryTakeSyncPlace());
  GiveBackSyncPlace();
  EXPECT_EQ(CurrentTableThreadCount(), 0);
  GlobalMaxTableSyncCount = max;
}

}  // namespace
}  // namespace tarko::sync
