/*
 * Runs the sync thread's local database access against a real MySQL server. Each test gets a
 * scratch database with small tables, acts through thread_ and checks the outcome through raw_, a
 * separate session, so results don't depend on the connection under test. The tests cover reads,
 * data-changing statements, a lost connection, and packets of row changes applied by
 * ApplyLocalUpdates, which returns how many rows failed.
 */
#include <gtest/gtest.h>

#include "common/globals.h"
#include "dataaccess/mysql/delta_builder.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "status/status_list.h"
#include "sync/failure_class.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using status::StatusList;

using packet::MakeIntField;
using packet::MakeStringField;
using testing::DeltaBuilder;
using testing::RawSession;

Value I(int64_t v) {
  return v;
}
Value S(const char* v) {
  return std::string(v);
}

class LocalAccessIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    // The switch is global to the process. Off, the gate never waits, however busy the server is;
    // TearDown turns it on again.
    LowServerLoadEnabled = false;
    db_ = std::make_unique<testing::ScratchDatabase>("tarko_local_access_test");
    raw_ = std::make_unique<RawSession>(db_->name());
    raw_->Exec("CREATE TABLE sys_var (sys_name varchar(50) primary key, sys_value varchar(250))");
    raw_->Exec("INSERT INTO sys_var VALUES ('PCU_DW_EMR_URL', 'http://x'), ('EMPTY', NULL)");
    raw_->Exec("CREATE TABLE pt (id int primary key, name varchar(20))");
    raw_->Exec("INSERT INTO pt VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    raw_->Exec("CREATE TABLE nk (a int, b varchar(10))");
    raw_->Exec("INSERT INTO nk VALUES (1, 'x'), (2, 'y')");
    thread_ =
        std::make_unique<TTarkoDWSyncThread>(testing::LocalSettings(db_->name()), &list_, nullptr);
  }
  // Both users of the scratch database go before the database itself. Resetting an empty pointer
  // does nothing, so this also works when SetUp ended early.
  void TearDown() override {
    LowServerLoadEnabled = true;
    thread_.reset();
    raw_.reset();
    db_.reset();
  }

  // Declared before thread_, which is given its address, so the list is destroyed after the
  // thread.
  StatusList list_;
  std::unique_ptr<testing::ScratchDatabase> db_;
  std::unique_ptr<RawSession> raw_;
  std::unique_ptr<TTarkoDWSyncThread> thread_;
};

TEST_F(LocalAccessIntegration, ReadsValuesWithDoubleQuotedLiterals) {
  const std::string sql = "select sys_value from sys_var where sys_name=\"PCU_DW_EMR_URL\"";
  EXPECT_EQ(thread_->GetLocalValue(sql), Value{std::string("http://x")});
  EXPECT_EQ(thread_->fLastWardexGetDataSetSQL, sql);  // kept as the caller wrote it
  // A NULL value and a missing row both read as an empty Value, so callers can't tell them apart.
  EXPECT_EQ(thread_->GetLocalValue("select sys_value from sys_var where sys_name=\"EMPTY\""),
            Value{});
  EXPECT_EQ(thread_->GetLocalValue("select sys_value from sys_var where 1=0"), Value{});
  EXPECT_EQ(thread_->GetLocalServerVariable("max_heap_table_size"),
            raw_->Value("SELECT @@max_heap_table_size"));
  EXPECT_EQ(thread_->GetLocalServerVariable("no_such_variable"), "");
  // The quotes must stay part of the name. Pasted in raw, they would make the filter true for
  // other variables and return a value.
  EXPECT_EQ(thread_->GetLocalServerVariable("x' or '1'='1"), "");
  EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(LocalAccessIntegration, DataChangingStatementsRunWithoutAPacket) {
  // The leading blanks and newline must not hide the verb, while the word UPDATE inside a literal
  // below must not count as one.
  EXPECT_FALSE(thread_->OpenLocalData("  \n delete from pt where name = \"one\"").has_value());
  EXPECT_TRUE(thread_->OpenLocalData("select * from pt where name = 'UPDATE'").has_value());
  // REPLACE is opened as a query, and still runs.
  EXPECT_TRUE(thread_->OpenLocalData("replace into pt values (9, \"nine\")").has_value());
  thread_->ExecLocalSQL("update pt set name = \"TWO\" where id = 2");
  EXPECT_EQ(raw_->TableText("pt"), "2,TWO,;3,three,;9,nine,;");
  // The server's answer, with the statement that got it: permanent, never repeated.
  try {
    thread_->OpenLocalData("select * from no_such_table");
    ADD_FAILURE() << "no error";
  } catch (const AnsweredError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("select * from no_such_table : ")) << e.what();
    EXPECT_NE(std::string(e.what()).find("doesn't exist"), std::string::npos) << e.what();
  }
  // Other sessions may be running statements too, so only the lower bound is fixed.
  EXPECT_GE(CountLocalRunningStatements(thread_->MyConnection()), 1);  // its own statement
}

TEST_F(LocalAccessIntegration, ExecLocalSQLOpensAndReopensTheConnectionLikeTheReads) {
  thread_->ExecLocalSQL("update pt set name = \"ONE\" where id = 1");  // the first operation
  // Killed from the other session, so the thread's connection object learns of the loss only when
  // it next uses it.
  raw_->Exec("KILL " + std::to_string(thread_->MyConnection().ServerThreadId()));
  // The statement that finds the connection gone raises; the next one reconnects.
  EXPECT_THROW(thread_->ExecLocalSQL("update pt set name = 'x' where id = 2"),
               dataaccess::MySqlError);
  thread_->ExecLocalSQL("update pt set name = \"THREE\" where id = 3");
  // Row 2 still reads "two": the statement that raised was not repeated after the reconnection.
  EXPECT_EQ(raw_->TableText("pt"), "1,ONE,;2,two,;3,THREE,;");
  EXPECT_EQ(list_.Count(), 0u);  // no failed reconnection to report
}

TEST_F(LocalAccessIntegration, DeltaByKeyAppliesInOnePass) {
  DeltaBuilder d({MakeIntField("id", 4), MakeStringField("name", 20)});
  // Key takes column indexes. Modify takes the old row, then pairs of column index and new value;
  // Delete takes the old row.
  d.Key({0})
      .Insert({I(4), S("\xCA\xC7\xD1\xCA")})
      .Modify({I(2), S("two")}, {{1, S("TWO")}})
      .Delete({I(3), S("three")});
  EXPECT_EQ(thread_->ApplyLocalUpdates(d.packet(), "select * from pt"), 0);
  EXPECT_EQ(raw_->TableText("pt"), "1,one,;2,TWO,;4,\xCA\xC7\xD1\xCA,;");
}

TEST_F(LocalAccessIntegration, SecondPassFindsRowsByOldValuesAndAppliesNothingTwice) {
  // No key anywhere: the first pass fails the edit and the delete, the second finds them; the
  // insert the first pass applied is not inserted again.
  DeltaBuilder d({MakeIntField("a", 4), MakeStringField("b", 10)});
  d.Insert({I(3), S("z")}).Modify({I(1), S("x")}, {{1, S("X")}}).Delete({I(2), S("y")});
  EXPECT_EQ(thread_->ApplyLocalUpdates(d.packet(), "select * from nk"), 0);
  // nk has no key to reject a duplicate, so a repeated insert would show here as a second "3,z".
  EXPECT_EQ(raw_->TableText("nk"), "1,X,;3,z,;");
}

TEST_F(LocalAccessIntegration, RowWhoseKeyChangedUnderItIsCountedAsFailed) {
  raw_->Exec("UPDATE pt SET id = 20 WHERE id = 2");
  DeltaBuilder d({MakeIntField("id", 4), MakeStringField("name", 20)});
  d.Key({0}).Modify({I(2), S("two")}, {{1, S("TWO")}}).Insert({I(5), S("five")});
  // The edit looks for id 2, which is now 20, and finds nothing. That one failure is counted and
  // the insert of row 5 still goes in.
  EXPECT_EQ(thread_->ApplyLocalUpdates(d.packet(), "select * from pt"), 1);
  EXPECT_EQ(raw_->TableText("pt"), "1,one,;3,three,;5,five,;20,two,;");
}

}  // namespace
}  // namespace tarko::sync
