/*
 * Runs a worker's master connection against a local database server, with a scratch database for
 * each fixture test. Raw sessions create the tables, hold the locks and read back what the worker
 * did. The tests cover what opening the connection fills in, which statements return rows, and how
 * a deadlocked statement is repeated until it succeeds, its tries run out or the thread is told to
 * stop. Statements that may block run in std::async, and the test waits up to 30 s for them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "workerbase/wardex_base_thread.h"

namespace tarko::workerbase {
namespace {

using testing::RawSession;

// Polls an observable condition for up to 30 s.
bool WaitUntil(const std::function<bool()>& condition) {
  // 3000 sleeps of 10 ms make the 30 s; the time the condition itself takes comes on top.
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Worker : public TWardexBaseThread {
 public:
  using TWardexBaseThread::TWardexBaseThread;

 protected:
  // Empty because the tests call the connection methods directly and need no thread body.
  void Execute() override {}
};

class MasterConnectionIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    db_ = std::make_unique<testing::ScratchDatabase>("tarko_master_test");
    RawSession s(db_->name());
    // Opening the master connection takes the hospital code from this table.
    s.Exec("CREATE TABLE opdconfig (hospitalcode varchar(5))");
    s.Exec("INSERT INTO opdconfig VALUES ('10669')");
    s.Exec("CREATE TABLE t (a int)");
    s.Exec("INSERT INTO t VALUES (1), (2)");
  }
  void TearDown() override { db_.reset(); }
  std::unique_ptr<testing::ScratchDatabase> db_;
};

TEST_F(MasterConnectionIntegration, ReadsHospitalCodeAndRunsStatements) {
  dataaccess::ConnectionSettings settings = testing::LocalSettings(db_->name());
  Worker w(settings);
  // The port is already set by the constructor, before any connection is opened.
  EXPECT_EQ(w.FMPort, static_cast<int32_t>(settings.port));
  w.OpenMasterConnection();
  EXPECT_EQ(w.FHospitalCode, "10669");
  EXPECT_NE(w.FCurrentMySQLThreadID, 0u);

  // "set" and "truncate" are executed, not opened.
  EXPECT_FALSE(w.ExecMasterSQL("set @@session.sql_mode = \"\"").has_value());
  // A session variable lives in one connection, so reading it back shows that the "set" ran on
  // this same one. The value is an empty string, not null.
  EXPECT_EQ(w.GetMasterValue("select @@session.sql_mode"), packet::Value{std::string()});
  // Leading spaces and capitals must not hide the keyword.
  EXPECT_FALSE(w.ExecMasterSQL("  TRUNCATE table t").has_value());
  auto rows = w.ExecMasterSQL("select * from t");
  ASSERT_TRUE(rows.has_value());
  // The fixture put two rows in, so zero rows prove that the truncate really ran.
  EXPECT_EQ(rows->rowCount(), 0u);
  EXPECT_EQ(w.LastSQL(), "select * from t");

  EXPECT_THROW(w.ExecMasterSQL("select * from missing"), dataaccess::MySqlError);
  // The statement is recorded even when it fails, so the log can name the one that caused the
  // error.
  EXPECT_EQ(w.LastSQL(), "select * from missing");
  w.CloseMasterConnection();
}

TEST_F(MasterConnectionIntegration, DeadlockVictimRunsItsStatementAgain) {
  RawSession other(db_->name());
  other.Exec("CREATE TABLE d (id int primary key, v int) ENGINE=InnoDB");
  other.Exec("CREATE TABLE heavy (id int) ENGINE=InnoDB");
  other.Exec("INSERT INTO d VALUES (1, 0), (2, 0)");
  const std::string deadlocks =
      "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME = 'INNODB_DEADLOCKS'";
  const int before = std::stoi(other.Value(deadlocks));
  Worker w(testing::LocalSettings(db_->name()));
  w.OpenMasterConnection();
  // Built after the connection is opened, because the thread id it filters on is known only then.
  const std::string workerWaits =
      "SELECT COUNT(*) FROM information_schema.innodb_trx WHERE trx_state = 'LOCK WAIT' AND "
      "trx_mysql_thread_id = " +
      std::to_string(w.FCurrentMySQLThreadID);

  // The other session holds row 2 and has written more, so the worker is the victim.
  other.Exec("START TRANSACTION");
  // InnoDB prefers to roll back the transaction that changed fewer rows. These 1000 rows outweigh
  // the worker's one, so the worker is chosen.
  other.Exec("INSERT INTO heavy SELECT seq FROM seq_1_to_1000");
  other.Exec("UPDATE d SET v = 20 WHERE id = 2");
  auto update = std::async(std::launch::async, [&] {
    w.ExecMasterSQL("UPDATE d SET v = v + 1");  // row 1, then waits on row 2
  });
  RawSession watcher;
  // By now the worker holds row 1 and waits for row 2. Without this wait the other session could
  // lock row 1 first, and there would be no cycle.
  ASSERT_TRUE(WaitUntil([&] { return watcher.Value(workerWaits) == "1"; }))
      << "the worker never waited on row 2";
  other.Exec("UPDATE d SET v = 10 WHERE id = 1");  // closes the cycle
  other.Exec("COMMIT");
  ASSERT_EQ(update.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // get() rethrows what the worker's statement threw, so a deadlock that was not retried would
  // show here.
  EXPECT_NO_THROW(update.get());
  // A global counter: tests running beside this one on the server may add theirs.
  EXPECT_GE(std::stoi(other.Value(deadlocks)), before + 1);
  // The other session commits 10 and 20, then the repeated statement adds 1 to both rows. Without
  // the second run the values would stay 10 and 20.
  EXPECT_EQ(other.Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM d"), "11,21");
}

// A statement that deadlocks every time it runs; each try leaves a row in a table no rollback
// removes.
void CreateEndlessDeadlock(RawSession& s) {
  s.Exec("CREATE TABLE tries (n int) ENGINE=MyISAM");
  // The signal carries error number 1213, the server's own for a deadlock, so the client sees the
  // same error as from a real one. RETURN is not reached, but a stored function must contain one.
  s.Exec(
      "CREATE FUNCTION endless_deadlock() RETURNS int MODIFIES SQL DATA BEGIN "
      "INSERT INTO tries VALUES (1); "
      "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; "
      "RETURN 0; END");
}

TEST_F(MasterConnectionIntegration, RepeatedDeadlocksEndAfterTheLastTry) {
  RawSession other(db_->name());
  CreateEndlessDeadlock(other);
  Worker w(testing::LocalSettings(db_->name()));
  w.FDeadlockAttempts = 3;
  w.FDeadlockPauseMs = 10;
  w.OpenMasterConnection();
  auto read = std::async(std::launch::async, [&] { w.ExecMasterSQL("select endless_deadlock()"); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the deadlock retry never ends";
  try {
    read.get();
    ADD_FAILURE() << "the last deadlock was not raised";
  } catch (const dataaccess::MySqlError& e) {
    EXPECT_EQ(e.errorClass(), dataaccess::MySqlErrorClass::Deadlock);
  }
  // The first run counts as a try: 3 attempts leave 3 rows, not 4.
  EXPECT_EQ(other.Value("SELECT COUNT(*) FROM tries"), "3");
}

TEST_F(MasterConnectionIntegration, DeadlockRetryLeavesWhenTheThreadIsAskedToStop) {
  RawSession other(db_->name());
  CreateEndlessDeadlock(other);
  Worker w(testing::LocalSettings(db_->name()));
  // So many tries that running out of them cannot be what ends the loop.
  w.FDeadlockAttempts = 1000000;
  w.FDeadlockPauseMs = 3600 * 1000;  // only a termination request ends the pause
  w.OpenMasterConnection();
  auto read = std::async(std::launch::async,
                         [&] { return w.ExecMasterSQL("select endless_deadlock()").has_value(); });
  // A row in the table shows that the first try has run, so the request to stop meets the retry
  // and not a statement that has yet to start.
  ASSERT_TRUE(WaitUntil([&] { return other.Value("SELECT COUNT(*) FROM tries") != "0"; }));
  w.Terminate();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the deadlock retry ignores the termination request";
  // Stopping ends the call with no value instead of raising the deadlock, and the single row below
  // shows that the statement was not run again.
  EXPECT_FALSE(read.get());
  EXPECT_EQ(other.Value("SELECT COUNT(*) FROM tries"), "1");
}

TEST(MasterConnectionTest, WithoutSettingsTheHospitalCodeStaysEmpty) {
  Worker w;
  EXPECT_EQ(w.FMPort, 3306);
  w.FMHost = "127.0.0.1";
  w.FMPort = 1;  // nothing listens there
  // The failed connection does not throw here; the empty hospital code is what shows it.
  w.OpenMasterConnection();
  EXPECT_EQ(w.FHospitalCode, "");
  EXPECT_TRUE(w.FThreadLogFileName.ends_with("-log.txt"));
}

}  // namespace
}  // namespace tarko::workerbase
