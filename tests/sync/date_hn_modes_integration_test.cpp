// The by-date and by-hn modes on one table each, driven straight on an engine thread against the
// test script's two MariaDB servers and a real gateway; the outcome is checked on both servers
// through the plain client library.
#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/globals.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/calendar.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/convergence_dump.h"
#include "sync/gateway_process.h"
#include "sync/hn_buckets.h"
#include "sync/remote_status_recorder.h"
#include "sync/signature_sql.h"
#include "sync/table_thread_slots.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using ::tarko::sync::testing::DumpSession;
using ::tarko::sync::testing::ServerAddress;

ServerAddress Server(const char* portVariable) {
  return {::tarko::testing::Env("TARKO_TEST_LOCAL_HOST", "127.0.0.1"),
          static_cast<unsigned>(std::stoul(::tarko::testing::Env(portVariable, "3306"))),
          ::tarko::testing::Env("TARKO_TEST_USER", "tarko"),
          ::tarko::testing::Env("TARKO_TEST_PASSWORD", "tarko")};
}

packet::Timestamp Day(int y, int m, int d) {
  return packet::MakeTimestamp({{y, m, d}, 0, 0, 0, 0});
}

// Runs one mode call on an engine thread of its own, so a test can bound the wait for its end.
class ModeRunner : public TTarkoDWSyncThread {
 public:
  using TTarkoDWSyncThread::TTarkoDWSyncThread;
  ~ModeRunner() override {
    Terminate();
    WaitFor();
  }

  std::function<void(TTarkoDWSyncThread&)> mode;
  std::string error;

  // True when the call ended within `limit`.
  bool WaitForEnd(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return done_; });
  }

 protected:
  void Execute() override {
    try {
      mode(*this);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // guarded by mutex_
};

class DateHnModesIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    gw_ = GatewayProcess::instance;
    ASSERT_TRUE(gw_->ready) << "the gateway did not start";
    db_ = std::make_unique<::tarko::testing::ScratchDatabase>("g_modes");
    local_ = std::make_unique<DumpSession>(Server("TARKO_TEST_LOCAL_PORT"), db_->name());
    warehouse_ = std::make_unique<DumpSession>(Server("TARKO_TEST_DC_PORT"), "dw_" + gw_->code);
  }

  void TearDown() override {
    GlobalMaxTableSyncCount = 3;
    if (HasFailure())
      for (const auto& e : status_.Events()) std::cerr << e.kind << " " << e.text << "\n";
  }

  // The same table on both sides; the warehouse copy has the unit's hospcode column too. The
  // warehouse table is made again from this statement (a registration left by an earlier run
  // may hold another).
  // `list` holds the table list's mode and params after the table's name, as the dispatcher
  // reads them.
  void CreateTable(const std::string& name, const std::string& columns,
                   const std::vector<std::string>& list = {"--mode", "3"}) {
    local_->Exec("CREATE TABLE " + name + " (" + columns + ") DEFAULT CHARSET=tis620");
    warehouse_->Exec("DROP TABLE IF EXISTS " + name);
    const std::string ddl = ::tarko::testing::Env("TARKO_TEST_TMP", "/tmp") + "/" + name + ".sql";
    std::ofstream(ddl) << "CREATE TABLE " + name + " (" + columns +
                              ", hospcode VARCHAR(12) NULL) DEFAULT CHARSET=tis620";
    std::vector<std::string> args{"admin", "add-table", name, "--ddl", ddl, "--param1", "wdx_guid"};
    args.insert(args.end(), list.begin(), list.end());
    gw_->Admin(args);
  }

  std::unique_ptr<ModeRunner> Runner(std::function<void(TTarkoDWSyncThread&)> mode) {
    auto t = std::make_unique<ModeRunner>(::tarko::testing::LocalSettings(db_->name()), &status_,
                                          nullptr);
    t->FHospitalCode = gw_->code;
    t->RtcClient().Configure(gw_->Settings(gw_->cdsPort));
    t->CurrentDWTableName = "t";
    t->ShowStatus("I", "start");
    t->mode = std::move(mode);
    return t;
  }

  // Runs the mode to its end; fails the test when it does not end within the limit.
  void Run(std::function<void(TTarkoDWSyncThread&)> mode,
           std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto t = Runner(std::move(mode));
    t->Start();
    ASSERT_TRUE(t->WaitForEnd(limit)) << "the mode did not end";
    EXPECT_EQ(t->error, "");
  }

  Rows Sorted(DumpSession& s, const std::string& sql) {
    Rows rows = s.Rows(sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  bool Logged(const std::string& part) {
    for (const auto& e : status_.Events())
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }

  GatewayProcess* gw_ = nullptr;
  std::unique_ptr<::tarko::testing::ScratchDatabase> db_;
  std::unique_ptr<DumpSession> local_;
  std::unique_ptr<DumpSession> warehouse_;
  StatusRecorder status_;
};

constexpr const char* kVisitColumns =
    "id INT NOT NULL PRIMARY KEY, vstdate DATE NULL, note VARCHAR(40) NULL, amount DECIMAL(8,2) "
    "NULL, wdx_guid CHAR(38) NULL";

TEST_F(DateHnModesIntegration, ByDateConvergesOnNullDaysTheFirstDayAndGoneDays) {
  CreateTable("g_visit_days", kVisitColumns);
  local_->Exec(
      "INSERT INTO g_visit_days VALUES (1,'2024-01-01','a',1,'{G1}'), "
      "(2,'2024-01-01','O''Brien \\\\ \"q\"',2,'{G2}'), (3,'2024-01-02','\xca\xc7\xd1',3,'{G3}'), "
      "(4,NULL,'no day',4,'{G4}'), (5,'2023-06-30','before the first day',5,'{G5}'), "
      "(6,'2024-01-03',NULL,NULL,'{G6}')");
  const std::string code = gw_->code;
  warehouse_->Exec("INSERT INTO g_visit_days VALUES (2,'2024-01-01','old',2,'{G2}','" + code +
                   "'), (7,'2024-01-05','gone day',7,'{G7}','" + code +
                   "'), (8,NULL,'null day',8,'{G8}','" + code +
                   "'), (9,'2023-01-01','before the first day',9,'{G9}','" + code +
                   "'), (10,'2024-01-02','gone row',10,'{G10}','" + code + "')");

  const auto mode = [](TTarkoDWSyncThread& t) {
    t.SynchronizeDWTableBySQLDate("g_visit_days", "wdx_guid", "vstdate", "hospcode",
                                  Day(2024, 1, 1));
  };
  Run(mode);

  // The local NULL day stays NULL and is a day of its own: sent, and the warehouse's other NULL
  // row, gone locally, deleted.
  EXPECT_EQ(local_->Value("SELECT vstdate FROM g_visit_days WHERE id = 4"), "\\N");
  const std::string cells = "SELECT id, vstdate, note, amount FROM g_visit_days";
  EXPECT_EQ(Sorted(*warehouse_, cells),
            Sorted(*local_, cells + " WHERE vstdate >= '2024-01-01' OR vstdate IS NULL"));
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(DISTINCT hospcode) FROM g_visit_days"), "1");

  // Converged: the next run stops at the skip test.
  status_.Clear();
  Run(mode);
  EXPECT_TRUE(Logged("Table g_visit_days check sum match skip"));

  // The days from the first day on still match, but a warehouse row before it must go.
  warehouse_->Exec("INSERT INTO g_visit_days VALUES (11,'2023-12-31','x',1,'{G11}','" + code +
                   "')");
  Run(mode);
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM g_visit_days WHERE id = 11"), "0");

  // An emptied local table empties the warehouse copy.
  local_->Exec("DELETE FROM g_visit_days");
  Run(mode);
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM g_visit_days"), "0");
}

TEST_F(DateHnModesIntegration, ByDateOnACompositeKeySendsAndDeletesByGuid) {
  CreateTable("g_visit_pairs",
              "a INT NOT NULL, b INT NOT NULL, vstdate DATE NULL, note VARCHAR(40) NULL, wdx_guid "
              "CHAR(38) NULL, PRIMARY KEY (a, b)");
  local_->Exec(
      "INSERT INTO g_visit_pairs VALUES (1,1,'2024-03-01','new','{C1}'), "
      "(1,2,'2024-03-01','changed','{C2}'), (2,1,'2024-03-02','same','{C3}'), "
      // {C4} moved from (3,1) to (3,5) and a new row took (3,1): the edit finds its row by the
      // key it had, so it must not come after the new row.
      "(3,5,'2024-03-02','moved','{C4}'), (3,1,'2024-03-02','took 3,1','{C5}')");
  const std::string code = gw_->code;
  warehouse_->Exec("INSERT INTO g_visit_pairs VALUES (1,2,'2024-03-01','old','{C2}','" + code +
                   "'), (2,1,'2024-03-02','same','{C3}','" + code +
                   "'), (9,9,'2024-03-02','gone','{C9}','" + code +
                   "'), (3,1,'2024-03-02','moving','{C4}','" + code + "')");
  Run([](TTarkoDWSyncThread& t) {
    t.SynchronizeDWTableBySQLDate("g_visit_pairs", "wdx_guid", "vstdate", "hospcode",
                                  Day(1900, 1, 1));
  });
  const std::string cells = "SELECT a, b, vstdate, note, wdx_guid FROM g_visit_pairs";
  EXPECT_EQ(Sorted(*warehouse_, cells), Sorted(*local_, cells));
}

// A GUID the agent renews or repairs is a change of that row alone: both modes must carry it to
// the warehouse (other tables link to rows by GUID), and then find the table converged.
TEST_F(DateHnModesIntegration, ARowWhoseGuidAloneChangedIsSentByDateAndByHn) {
  const struct {
    const char* table;
    std::function<void(TTarkoDWSyncThread&)> mode;
  } cases[] = {
      {"g_guid_days",
       [](TTarkoDWSyncThread& t) {
         t.SynchronizeDWTableBySQLDate("g_guid_days", "wdx_guid", "vstdate", "hospcode",
                                       Day(2024, 1, 1));
       }},
      {"g_guid_hn",
       [](TTarkoDWSyncThread& t) {
         t.SynchronizeDWTableByHN("g_guid_hn", "wdx_guid", "hospcode", 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    CreateTable(table,
                "id INT NOT NULL PRIMARY KEY, hn INT NULL, vstdate DATE NULL, note VARCHAR(40) "
                "NULL, wdx_guid CHAR(38) NULL");
    local_->Exec("INSERT INTO " + table +
                 " VALUES (1,5,'2024-01-01','a','{A1}'), (2,6,'2024-01-01','b','{A2}'), "
                 "(3,7,'2024-01-02','c','{A3}')");
    Run(c.mode);
    const std::string cells = "SELECT id, hn, vstdate, note, wdx_guid FROM " + table;
    ASSERT_EQ(Sorted(*warehouse_, cells), Sorted(*local_, cells));

    local_->Exec("UPDATE " + table + " SET wdx_guid = '{B2}' WHERE id = 2");
    status_.Clear();
    Run(c.mode);
    EXPECT_EQ(Sorted(*warehouse_, cells), Sorted(*local_, cells));
    status_.Clear();
    Run(c.mode);
    EXPECT_FALSE(Logged("Add delta")) << "a converged table sends nothing";
  }
}

int CountLines(StatusRecorder& status, const std::string& part) {
  int n = 0;
  for (const auto& e : status.Events()) n += e.text.find(part) != std::string::npos;
  return n;
}

TEST_F(DateHnModesIntegration, ByDateOnAnAnsweredErrorGivesUpAtOnce) {
  CreateTable("g_visit_nodate", kVisitColumns);
  // The table has no such date column: the server answers the mode's first local read with an
  // error, and would answer every attempt the same way.
  const auto mode = [](TTarkoDWSyncThread& t) {
    t.SendTableBySQLDate("g_visit_nodate", "wdx_guid", "no_such_day", "hospcode", ZeroTimestamp());
  };
  auto runner = Runner(mode);
  runner->FTableRestarts.maxAttempts = 1000;
  runner->FTableRestarts.firstPauseMs = 600000;
  runner->Start();
  ASSERT_TRUE(runner->WaitForEnd(std::chrono::seconds(60)));
  EXPECT_NE(runner->error.find("no_such_day"), std::string::npos) << runner->error;
  EXPECT_EQ(CountLines(status_, "Send table g_visit_nodate error : "), 0);
}

// Two days of 600 rows each: each closes a batch of its own for a date-slice thread.
void FillTwoBigDays(DumpSession& s, const std::string& table) {
  std::string values;
  for (int i = 1; i <= 1200; ++i) {
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'2024-02-0" +
              (i <= 600 ? "1" : "2") + "','n" + std::to_string(i) + "'," + std::to_string(i % 97) +
              ",'{G" + std::to_string(i) + "}')";
  }
  s.Exec("INSERT INTO " + table + " VALUES " + values);
}

TEST_F(DateHnModesIntegration, ByDateEndsWhateverTheThreadLimit) {
  CreateTable("g_visit_slices", kVisitColumns);
  FillTwoBigDays(*local_, "g_visit_slices");
  const std::string cells = "SELECT id, vstdate, note, amount FROM g_visit_slices";
  for (int limit : {1, 2, 3}) {
    SCOPED_TRACE("Max thread " + std::to_string(limit));
    warehouse_->Exec("DELETE FROM g_visit_slices");
    status_.Clear();
    GlobalMaxTableSyncCount = limit;
    // The mode runs in a per-table thread, which holds a place of its own.
    CountTableThreadIn("g_visit_slices");
    Run([](TTarkoDWSyncThread& t) {
      t.SynchronizeDWTableBySQLDate("g_visit_slices", "wdx_guid", "vstdate", "hospcode",
                                    Day(1900, 1, 1));
    });
    CountTableThreadOut("g_visit_slices");
    EXPECT_EQ(CurrentTableThreadCount(), 0);
    EXPECT_EQ(Sorted(*warehouse_, cells), Sorted(*local_, cells));
    EXPECT_EQ(Logged("Sync Date : g_visit_slices"), limit > 1);  // a thread ran a slice
  }
}

// Both modes as the dispatcher runs them, with "Max thread" 1 and the table's own place held.
TEST_F(DateHnModesIntegration, TheDispatcherRunsBothModesToTheEndWithOnePlace) {
  CreateTable("g_visit_dispatch", kVisitColumns,
              {"--mode", "3", "--param2", "vstdate", "--param3", "hospcode"});
  FillTwoBigDays(*local_, "g_visit_dispatch");
  CreateTable("g_person_dispatch",
              "id INT NOT NULL PRIMARY KEY, hn INT NULL, name VARCHAR(40) NULL, wdx_guid "
              "CHAR(38) NULL",
              {"--mode", "4", "--param2", "hospcode", "--param3", "20"});
  local_->Exec(
      "INSERT INTO g_person_dispatch SELECT id, 1 + id % 37, note, wdx_guid FROM "
      "g_visit_dispatch");
  GlobalMaxTableSyncCount = 1;
  CountTableThreadIn("dispatch");
  Run([](TTarkoDWSyncThread& t) {
    t.DoSychronizeDWTableName("g_visit_dispatch", "wdx_guid", "vstdate", "hospcode", 3,
                              ZeroTimestamp());
    t.DoSychronizeDWTableName("g_person_dispatch", "wdx_guid", "hospcode", "20", 4,
                              ZeroTimestamp());
  });
  CountTableThreadOut("dispatch");
  for (const std::string table : {"g_visit_dispatch", "g_person_dispatch"})
    EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM " + table), "1200") << table;
  EXPECT_EQ(CountLines(status_, "Sync done : "), 2);
  EXPECT_EQ(CountLines(status_, "[Checksum missmatch]"), 0);
}

TEST_F(DateHnModesIntegration, ByHnComparesSendsAndDeletesOnlyRowsWithAPositiveHn) {
  CreateTable("g_person_hn",
              "id INT NOT NULL PRIMARY KEY, hn INT NULL, name VARCHAR(40) NULL, wdx_guid "
              "CHAR(38) NULL");
  // Fewer than 2,500 rows: modulus 5. hn 0 and -5 give "hn mod 5 = 0" like hn 5 and 10.
  local_->Exec(
      "INSERT INTO g_person_hn VALUES (1,5,'a','{P1}'), (2,10,'b','{P2}'), (3,0,'zero','{P3}'), "
      "(4,-5,'negative','{P4}'), (5,NULL,'none','{P5}'), (6,7,'\xca\xc7\xd1','{P6}'), "
      "(7,13,'it''s','{P7}')");
  const std::string code = gw_->code;
  warehouse_->Exec("INSERT INTO g_person_hn VALUES (2,10,'old','{P2}','" + code +
                   "'), (3,0,'zero, other','{P3}','" + code +
                   "'), (8,9,'bucket 4 is gone locally','{P8}','" + code +
                   "'), (9,9,'another unit','{P9}','X0000'), (4,-5,'negative','{P4}','" + code +
                   "'), (10,15,'deleted locally; row 2 has its GUID','{P2}','" + code + "')");

  const auto mode = [](TTarkoDWSyncThread& t) {
    t.SynchronizeDWTableByHN("g_person_hn", "wdx_guid", "hospcode", 20);
  };
  Run(mode);

  const std::string cells = "SELECT id, hn, name FROM g_person_hn WHERE hn > 0";
  EXPECT_EQ(Sorted(*warehouse_, cells + " AND hospcode = '" + code + "'"), Sorted(*local_, cells));
  EXPECT_TRUE(Logged("Synchronize table : g_person_hn by hn (20)"));
  // Rows without a positive hn are left as they are, on both sides.
  EXPECT_EQ(warehouse_->Value("SELECT name FROM g_person_hn WHERE id = 3"), "zero, other");
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM g_person_hn WHERE id IN (4, 9)"), "2");
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM g_person_hn WHERE id = 5"), "0");

  // The grouped query gives each bucket the text of the bucket's own signature query.
  const Rows grouped = local_->Rows(hn_buckets::SignaturesSql("g_person_hn", "id,hn,name", 5));
  ASSERT_EQ(grouped.size(), 3u);  // buckets 0, 2 and 3
  for (const auto& row : grouped)
    EXPECT_EQ(row[1],
              local_->Value(SignatureStatement("id,hn,name", "g_person_hn",
                                               hn_buckets::BucketCondition(5, row[0]), "sig")))
        << "bucket " << row[0];

  // Every bucket matches now, although hn 0 still differs: nothing is sent again.
  status_.Clear();
  Run(mode);
  EXPECT_FALSE(Logged("All records"));

  // An emptied local table empties the unit's buckets in the warehouse.
  local_->Exec("DELETE FROM g_person_hn");
  Run(mode);
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM g_person_hn WHERE hn > 0 AND hospcode = '" +
                              code + "'"),
            "0");
}

}  // namespace
}  // namespace tarko::sync
