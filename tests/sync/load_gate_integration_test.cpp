/*
 * Drives the load gate through a real sync thread and MySQL server. Tests set the process-wide
 * query counts that the gate polls, then watch whether a read through GetLocalValue is held and
 * how often the status line is rewritten meanwhile. The last test lets the watchdog thread write
 * the counts itself. These globals outlive a test, so the fixture puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "common/globals.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "status/status_list.h"
#include "sync/tarko_dw_sync_thread.h"
#include "sync/tmysql_check_thread.h"

namespace tarko::sync {
namespace {

using status::StatusList;

using namespace std::chrono_literals;

class CountingStatusList : public StatusList {
 public:
  void RewriteStatusLine(LineId id, const StatusLine& line) override {
    ++rewrites;
    StatusList::RewriteStatusLine(id, line);
  }
  // Atomic because the held read increments it on another thread while the test reads it.
  std::atomic<int> rewrites{0};
};

class LoadGateIntegration : public ::testing::Test {
 protected:
  void SetUp() override { TARKO_REQUIRE_LOCAL_SERVER(); }
  void TearDown() override {
    LowServerLoadEnabled = true;
    LocalRunningQueryCount = 0;
    LocalLockedQueryCount = 0;
  }
};

TEST_F(LoadGateIntegration, BusyServerHoldsTheReadAndRewritesItsLineEverySecond) {
  CountingStatusList list;
  TTarkoDWSyncThread thread(testing::LocalSettings(), &list, nullptr);
  thread.CurrentDWTableName = "ovst";
  thread.ShowStatus("I", "ovst:start");
  LowServerLoadEnabled = true;
  LocalRunningQueryCount = 4;
  LocalLockedQueryCount = 0;
  auto read = std::async(std::launch::async, [&] { return thread.GetLocalValue("select 7"); });
  // With a rewrite about once a second, 2.5 seconds give about three; the bounds of 2 and 4 leave
  // room for scheduling.
  EXPECT_EQ(read.wait_for(2500ms), std::future_status::timeout);
  EXPECT_GE(list.rewrites.load(), 2);
  EXPECT_LE(list.rewrites.load(), 4);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Lines()[0].text, "ovst:MySQL running query over 3 .... ");
  // Three is the limit itself, not above it, so the held read may go on.
  LocalRunningQueryCount = 3;
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(read.get(), Value{int64_t{7}});
}

TEST_F(LoadGateIntegration, NoWaitAtTheLimitsOrWhenOff) {
  CountingStatusList list;
  TTarkoDWSyncThread thread(testing::LocalSettings(), &list, nullptr);
  thread.ShowStatus("I", "start");
  LocalRunningQueryCount = 3;
  LocalLockedQueryCount = 1;
  EXPECT_EQ(thread.GetLocalValue("select 1"), Value{int64_t{1}});
  LowServerLoadEnabled = false;
  LocalRunningQueryCount = 40;
  LocalLockedQueryCount = 40;
  EXPECT_EQ(thread.GetLocalValue("select 2"), Value{int64_t{2}});
  EXPECT_EQ(list.rewrites.load(), 0);
}

TEST_F(LoadGateIntegration, WatchdogCountsItsOwnRunningQuery) {
  // Minus one cannot be a real count, so the loop below can tell when the first pass has written,
  // waiting at most 100 * 50 ms = 5 seconds.
  LocalRunningQueryCount = -1;
  LocalLockedQueryCount = -1;
  TMySQLCheckThread watchdog(testing::LocalSettings());
  watchdog.Start();
  for (int i = 0; i < 100 && LocalRunningQueryCount < 0; ++i) std::this_thread::sleep_for(50ms);
  watchdog.Terminate();
  watchdog.WaitFor();
  EXPECT_GE(LocalRunningQueryCount.load(), 1);
  // The pass wrote both counts; no session of the server is in the "Locked" command.
  EXPECT_EQ(LocalLockedQueryCount.load(), 0);
}

}  // namespace
}  // namespace tarko::sync
