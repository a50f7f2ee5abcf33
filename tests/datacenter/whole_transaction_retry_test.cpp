// A transaction the server rolled back as a deadlock is run again, whole, a bounded number of
// times; every other error reaches the caller at once.
#include "datacenter/service/whole_transaction_retry.h"

#include <gtest/gtest.h>

#include "dataaccess/mysql/mysql_error.h"

namespace tarko::datacenter {
namespace {

using dataaccess::MySqlError;

struct RetryCase {
  const char* name;
  unsigned error;   // what the failing runs throw
  int failingRuns;  // runs that fail before one succeeds
  int expectedRuns;
  bool expectThrow;
};

TEST(WholeTransactionRetry, RerunsOnlyDeadlocksAndGivesUpAfterTheBound) {
  const RetryCase cases[] = {
      {"deadlocks then success", 1213, 2, 3, false},
      {"deadlock on every run", 1213, 100, 4, true},
      {"duplicate key is no deadlock", 1062, 1, 1, true},
      {"lock wait timeout is no deadlock", 1205, 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    auto run = [&]() -> int64_t {
      ++runs;
      if (runs <= c.failingRuns) throw MySqlError("refused", c.error);
      return 42;
    };
    const WholeTransactionRetry retry{4, std::chrono::milliseconds(1)};
    if (c.expectThrow) {
      try {
        RetryWholeTransaction(run, retry);
        ADD_FAILURE() << "no error";
      } catch (const MySqlError& e) {
        EXPECT_EQ(e.code(), c.error);
      }
    } else {
      EXPECT_EQ(RetryWholeTransaction(run, retry), 42);
    }
    EXPECT_EQ(runs, c.expectedRuns);
  }
}

}  // namespace
}  // namespace tarko::datacenter
