/*
 * Checks the gate that holds work back while the local MySQL server is loaded, and the counting of
 * its process list. Waits() hands the gate two callbacks in place of a status line and a real
 * sleep, so no server or delay is needed. The sleep callback lowers the counts, which is what lets
 * a waiting gate finish. The switch and both counts are globals shared with the gate, so each case
 * sets all three before it runs.
 */
#include "dataaccess/mysql/load_gate.h"

#include <gtest/gtest.h>

#include "dataaccess/packet/field_builders.h"
#include "sync/tmysql_check_thread.h"

namespace tarko::sync {
namespace {

struct GateCounts {
  bool enabled;
  int running;
  int locked;
};

class LoadGateTest : public ::testing::Test {
 protected:
  // The globals outlive the fixture, so the gate is left on with no load for whatever test runs
  // next.
  void TearDown() override { Set({true, 0, 0}); }
  static void Set(const GateCounts& c) {
    LowServerLoadEnabled = c.enabled;
    LocalRunningQueryCount = c.running;
    LocalLockedQueryCount = c.locked;
  }
  // Runs the gate; each sleep lowers the counts by one, as a watchdog would see load go.
  std::vector<std::string> Waits() {
    std::vector<std::string> reports;
    dataaccess::WaitForLowServerLoad({[&](const std::string& t) { reports.push_back(t); },
                                      [&](int ms) {
                                        EXPECT_EQ(ms, 1000);
                                        if (LocalRunningQueryCount > 0) --LocalRunningQueryCount;
                                        if (LocalLockedQueryCount > 0) --LocalLockedQueryCount;
                                        return true;
                                      }});
    return reports;
  }
};

TEST_F(LoadGateTest, WaitsOnlyAboveTheLimitsAndOnlyWhenOn) {
  const std::string run = "MySQL running query over 3 .... ";
  const std::string lock = "MySQL query locked over 1 .... ";
  struct Case {
    GateCounts counts;
    std::vector<std::string> expected;
  };
  // A count equal to its limit passes. From 5 running and 4 locked, two sleeps give 3 and 2, so
  // one lock wait remains.
  const Case cases[] = {
      {{true, 3, 1}, {}},
      {{false, 50, 50}, {}},
      {{true, 4, 0}, {run}},
      {{true, 5, 4}, {run, run, lock}},  // locked drops while waiting on running
      {{true, 0, 2}, {lock}},
  };
  for (const Case& c : cases) {
    Set(c.counts);
    EXPECT_EQ(Waits(), c.expected) << c.counts.running << "/" << c.counts.locked;
  }
}

TEST(ProcessListTest, CountsExactQueryAndLockedCommands) {
  packet::DataPacket p;
  p.fields = {packet::MakeIntField("Id", 8), packet::MakeStringField("Command", 16)};
  // The match is exact: lower-case "query" is not counted.
  for (const char* command : {"Query", "Sleep", "Locked", "Query", "query", "Daemon", "Locked"}) {
    packet::RowWriter w = p.appendRow();
    w.set(int64_t{1});
    w.set(std::string(command));
    w.finish();
  }
  ProcessListCounts c = CountProcessList(p);
  EXPECT_EQ(c.running, 2);
  EXPECT_EQ(c.locked, 2);
}

}  // namespace
}  // namespace tarko::sync
