// The table engine end to end: the scheduler, the per-table threads and the dispatcher against a
// hospital database on the local MariaDB and the real gateway (its own process) in front of the
// datacenter MariaDB.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "common/globals.h"
#include "dataaccess/packet/calendar.h"
#include "sync/agent_cycle_fixture.h"
#include "sync/remote_status_recorder.h"
#include "sync/table_thread_slots.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using testing::CycleDatacenter;
using testing::LocalHospital;

// The C++ text \\_ reaches the server as \_, so the underscore is literal and only tables named
// te_ and more are picked. The tests' run order comes from order_number, which AddTable writes
// from its order argument; tables with equal numbers run by name.
constexpr char kListQuery[] =
    "select * from datacenter.dw_table_sync_list where dw_table_sync_name like 'te\\_%' order by "
    "order_number,dw_table_sync_name";
// Both copies start with these columns. AddTable and CreateLocal append vdate, and the warehouse
// copy also gets hospcode, so inserts name their columns instead of relying on position.
constexpr char kColumns[] =
    "id INT NOT NULL PRIMARY KEY, wdx_guid CHAR(38) NULL, name VARCHAR(50) NULL, "
    "amount DECIMAL(10,2) NULL";
const std::string kThai = "\xca\xc7\xd1\xca\xb4\xd5";  // "สวัสดี"

struct ListRow {
  std::string name;
  int mode;
  std::string param2;
  std::string param3;
  std::string minDate;  // empty: NULL
};

// The default mode 99 does not carry rows across, so a test that uses it fills both sides itself.
// That leaves the scheduler, the outcome line and the status records to be tested apart from the
// sending modes.
ListRow Listed(const std::string& name, int mode = 99, const std::string& param2 = "",
               const std::string& param3 = "", const std::string& minDate = "") {
  return {name, mode, param2, param3, minDate};
}

// The datacenter side is one shared object that outlives a test, while the local hospital, the
// recorder and the thread belong to one test. Whatever a test leaves at the datacenter must
// therefore be cleared by name or by unit code, or it shows up in the counts of the next one.
class TableEngineIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    // DropTables and the deletes below build their statements from this name, so it has to be set
    // before them. The backticks are part of the text, and callers append a dot and the table
    // name.
    warehouse_ = "`dw_" + dc_->code() + "`";
    DropTables();
    dc_->Exec("DELETE FROM " + warehouse_ + ".etl_table_resume_list");
    dc_->Exec("DELETE FROM " + warehouse_ + ".etl_table_status");
    dc_->Exec("DELETE FROM datacenter.etl_table_send_log WHERE hospcode = '" + dc_->code() + "'");
    dc_->ResetAllowRow("0");
    local_ = std::make_unique<LocalHospital>(dc_->code(), dc_->cdsPort());
    // NewThread reads the connection settings from local_, so the local hospital must exist first.
    thread_ = NewThread();
    GlobalMaxTableSyncCount = 3;
  }

  // The thread goes first, so that it no longer exists when its tables are dropped. GoogleTest
  // calls TearDown even when SetUp ended early, and dc_ may then still be null. The table limit is
  // a global, so it is put back for the next test in this process.
  void TearDown() override {
    thread_.reset();
    if (dc_) DropTables();
    GlobalMaxTableSyncCount = 3;
  }

  std::unique_ptr<TTarkoDWSyncThread> NewThread() {
    SyncThreadSettings settings;
    settings.local = local_->Settings();
    settings.statusView = &status_;
    settings.unitSecret = dc_->secret();
    settings.datacenterSecureKey = testing::kSecureKey;
    auto t = std::make_unique<TTarkoDWSyncThread>(settings);
    // A non-fatal check is used because the fatal kind returns without a value and cannot stand in
    // a function that returns the thread.
    EXPECT_TRUE(t->PrepareDatacenterSession());
    // Three attempts replace the default five. The failing-table test counts exactly three error
    // lines and expects "after 3 failed attempts", so it changes together with this number.
    t->FTableRestarts = TableRestartPolicy{3, 10, 40};
    return t;
  }

  // Warehouse copies are dropped by the names AddTable noted in tables_. The closing delete works
  // by prefix and also clears te_ rows in the list that this fixture object did not add itself.
  void DropTables() {
    for (const auto& name : tables_) {
      dc_->Exec("DROP TABLE IF EXISTS " + warehouse_ + "." + name);
      dc_->Exec("DELETE FROM datacenter.dw_table_sync_list WHERE dw_table_sync_name = '" + name +
                "'");
    }
    dc_->Exec("DELETE FROM datacenter.dw_table_sync_list WHERE dw_table_sync_name LIKE 'te\\_%'");
  }

  // A table in the list, its warehouse copy (with the unit's code column) and, unless told
  // otherwise, its local table.
  void AddTable(const ListRow& row, bool local = true, int order = 0) {
    // The name is noted before the first statement, so a table whose setup fails halfway is still
    // dropped in TearDown.
    tables_.insert(row.name);
    dc_->Exec("CREATE TABLE " + warehouse_ + "." + row.name + " (" + kColumns +
              ", vdate DATE NULL, hospcode VARCHAR(10) NULL) DEFAULT CHARSET=tis620");
    // Param1 is the GUID column for every test table, which is why ListRow has no field for it. An
    // empty minDate must become an unquoted NULL, since a quoted empty text would not be a missing
    // date.
    dc_->Exec(
        "REPLACE INTO datacenter.dw_table_sync_list (dw_table_sync_name, order_number, "
        "dw_table_sync_mode_id, param1, param2, param3, min_date) VALUES ('" +
        row.name + "', " + std::to_string(order) + ", " + std::to_string(row.mode) +
        ", 'wdx_guid', '" + row.param2 + "', '" + row.param3 + "', " +
        (row.minDate.empty() ? std::string("NULL") : "'" + row.minDate + "'") + ")");
    if (local) CreateLocal(row.name);
  }

  void CreateLocal(const std::string& name) {
    local_->Exec("CREATE TABLE `" + local_->database() + "`." + name + " (" + kColumns +
                 ", vdate DATE NULL) DEFAULT CHARSET=tis620");
  }

  // Rows 1..n on the local side, with GUIDs, and the same rows in the warehouse copy when asked.
  void FillRows(const std::string& name, int n, bool warehouseToo) {
    for (int id = 1; id <= n; ++id) {
      // For id 2 this gives 2, a new GUID, 'row 2' and 2.50. A UUID has 36 characters and the
      // braces make it 38, the full width of wdx_guid. The server makes the GUID, so
      // CopyToWarehouse has to read it back to have the same one.
      const std::string values = std::to_string(id) + ", concat('{', upper(uuid()), '}'), 'row " +
                                 std::to_string(id) + "', " + std::to_string(id) + ".50";
      local_->Exec("INSERT INTO `" + local_->database() + "`." + name +
                   " (id, wdx_guid, name, amount) VALUES (" + values + ")");
    }
    if (warehouseToo) CopyToWarehouse(name);
  }

  // Only the GUID is read from the local row; name and amount are built again from the id by the
  // pattern of FillRows. The copy is therefore equal only while the local rows are as FillRows
  // left them.
  void CopyToWarehouse(const std::string& name) {
    for (int id = 1;; ++id) {
      const std::string guid = local_->Value("SELECT wdx_guid FROM `" + local_->database() + "`." +
                                             name + " WHERE id = " + std::to_string(id));
      // An empty answer means there is no row with this id and ends the loop. The ids must run
      // from 1 without a gap, because rows behind a gap would not be copied.
      if (guid.empty()) break;
      dc_->Exec("INSERT INTO " + warehouse_ + "." + name +
                " (id, wdx_guid, name, amount, hospcode) VALUES (" + std::to_string(id) + ", '" +
                guid + "', 'row " + std::to_string(id) + "', " + std::to_string(id) + ".50, '" +
                dc_->code() + "')");
    }
  }

  // The list is read through the gateway into the thread's own data set, where the scheduler
  // expects it. It must be loaded before each call of RunTableSynchronization; RunScheduler does
  // so, and the stop test calls it directly.
  void LoadList(TTarkoDWSyncThread& t) {
    std::optional<DataPacket> list = t.OpenDatacenterRemoteData(kListQuery);
    ASSERT_TRUE(list.has_value());
    t.FDWTableSyncListCDS.loadFromPacket(*list);
  }

  // Runs the scheduler on this thread; fails (and stops it) when it does not return in time.
  void RunScheduler(TTarkoDWSyncThread& t, std::chrono::seconds limit = std::chrono::seconds(120)) {
    LoadList(t);
    // The async policy starts the run at once; a deferred one would not begin until wait or get,
    // and wait_for would never report it ready. After a timeout the run is stopped and awaited,
    // because the lambda holds a reference to the thread object. The closing get passes on an
    // exception thrown by the run.
    auto run = std::async(std::launch::async, [&t] { t.RunTableSynchronization(); });
    if (run.wait_for(limit) != std::future_status::ready) {
      t.Terminate();
      run.wait();
      FAIL() << "the run did not end";
    }
    run.get();
  }

  std::set<std::string> ResumeList() {
    std::set<std::string> out;
    const std::string all = dc_->Value("SELECT group_concat(table_name ORDER BY table_name) FROM " +
                                       warehouse_ + ".etl_table_resume_list");
    size_t start = 0;
    // With no rows group_concat yields NULL, which arrives as the text \N and gives an empty set.
    // For "te_c,te_d" the first pass takes the four characters before the comma and goes on at 5;
    // the second finds no comma, takes the rest and stops.
    while (all != "\\N" && !all.empty() && start <= all.size()) {
      const size_t comma = all.find(',', start);
      out.insert(all.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  }

  // The count grows by one with each completed synchronization of a table and not with a failed
  // one, so the tests use it to tell how often a table really ran through. The log is shared by
  // all units, hence the filter on the code.
  int SendLogRows(const std::string& table) {
    return std::stoi(
        dc_->Value("SELECT count(*) FROM datacenter.etl_table_send_log WHERE hospcode "
                   "= '" +
                   dc_->code() + "' AND table_name = '" + table + "'"));
  }

  // The flag chooses between added lines and rewritten ones, so a text found under one value may
  // be missing under the other. CountText looks at both kinds together. The thread may already be
  // gone, so it is checked before its waiting line is released.
  bool HasText(const std::string& text, bool added) {
    if (thread_) thread_->ReleaseLine();  // lines waiting behind a reading pause
    for (const auto& t : status_.Texts(added))
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  int CountText(const std::string& text) {
    if (thread_) thread_->ReleaseLine();
    int n = 0;
    for (const auto& e : status_.Events())
      if (e.text.find(text) != std::string::npos) ++n;
    return n;
  }

  std::string LocalTable(const std::string& name) { return "`" + local_->database() + "`." + name; }
  std::string Dump(bool warehouse, const std::string& name) {
    // NULL is spelled out because concat_ws skips NULL arguments: a row without a GUID would
    // otherwise look like one with fewer columns, and NULL could not be told from an empty text.
    // Rows are ordered by id, so equal tables give equal texts. The columns vdate and hospcode are
    // not compared.
    const std::string sql =
        "SELECT group_concat(concat_ws('|', id, ifnull(wdx_guid, 'NULL'), ifnull(name, 'NULL'), "
        "ifnull(amount, 'NULL')) ORDER BY id SEPARATOR ';') FROM ";
    return warehouse ? dc_->Value(sql + warehouse_ + "." + name)
                     : local_->Value(sql + LocalTable(name));
  }

  CycleDatacenter* dc_ = nullptr;
  std::string warehouse_;
  std::unique_ptr<LocalHospital> local_;
  // Declared ahead of thread_, and so destroyed after it: the thread holds a pointer to this
  // recorder.
  StatusRecorder status_;
  std::unique_ptr<TTarkoDWSyncThread> thread_;
  std::set<std::string> tables_;
};

TEST_F(TableEngineIntegration, ResumeListCarriesAnInterruptedRunIntoTheNextCycle) {
  const std::vector<std::string> names = {"te_a", "te_b", "te_c", "te_d", "te_e"};
  for (size_t i = 0; i < names.size(); ++i) {
    AddTable(Listed(names[i]), /*local=*/i < 2, static_cast<int>(i));
    if (i < 2) FillRows(names[i], 2, true);
  }
  // This name is not in the table list, so the row is stale. As the only resume row it must be
  // deleted and must not keep the run from covering all five tables.
  dc_->Exec("INSERT INTO " + warehouse_ + ".etl_table_resume_list VALUES ('te_gone')");

  // Only two of the five exist locally: the other three are named, each in an "E" line, and
  // are not left on the resume list, where they would make every later run resume only them.
  local_->Exec("SET GLOBAL tmp_table_size = 16777216");
  thread_ = NewThread();  // its session starts with the small value
  RunScheduler(*thread_);
  // The run itself raised the server-wide setting from the 16777216 put there above.
  EXPECT_EQ(local_->Value("SELECT @@global.tmp_table_size"), "157810688");
  EXPECT_TRUE(ResumeList().empty());
  for (const char* absent : {"te_c", "te_d", "te_e"}) {
    EXPECT_TRUE(HasText("Table " + std::string(absent) + " is not in the local database ", true))
        << absent;
    EXPECT_NE(dc_->Value("SELECT last_error FROM " + warehouse_ +
                         ".etl_table_status WHERE table_name = '" + absent + "'"),
              "\\N");
  }
  const std::vector<TableFailure> failed = thread_->TablesNotSynchronized();
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0].table, "te_c");
  EXPECT_EQ(failed[0].reason, "not in the local database (its warehouse copy is left as it is)");
  EXPECT_EQ(SendLogRows("te_a"), 1);
  EXPECT_EQ(SendLogRows("te_b"), 1);
  EXPECT_EQ(SendLogRows("te_c"), 0);
  // The starting values are ones the call must overwrite, so the checks below also show that it
  // filled both results.
  int count = -1;
  std::vector<std::string> running{"x"};
  ASSERT_TRUE(TryReadCurrentTables(count, running));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(running.empty());
  EXPECT_EQ(dc_->Value("SELECT current_table_name FROM datacenter.dw_hospcode_allow WHERE "
                       "hospcode = '" +
                       dc_->code() + "'"),
            "");

  // An interrupted run left three tables; te_e is still not in the local database. The next run
  // resumes the two that can run, names te_e again and drops its resume row.
  for (size_t i = 2; i < 4; ++i) {
    CreateLocal(names[i]);
    FillRows(names[i], 2, true);
  }
  dc_->Exec("INSERT INTO " + warehouse_ +
            ".etl_table_resume_list VALUES ('te_c'), ('te_d'), ('te_e')");
  // The local tables te_c and te_d were created after this thread last looked at the local server.
  // They must be known as present before the run is planned, or they would be treated as absent
  // again.
  ASSERT_TRUE(thread_->InspectLocalServer());
  status_.Clear();
  RunScheduler(*thread_);
  EXPECT_TRUE(HasText("Resume at table : te_c,te_d,te_e", false));
  EXPECT_TRUE(HasText("Table te_e is not in the local database ", true));
  // One row each for te_a and te_b is still the one from the first run, which shows that the
  // resumed run left them out, while te_c and te_d got their first.
  for (const char* name : {"te_a", "te_b", "te_c", "te_d"}) EXPECT_EQ(SendLogRows(name), 1) << name;
  EXPECT_TRUE(ResumeList().empty());
  EXPECT_TRUE(HasText("te_c:Sync done : ", false));
  EXPECT_EQ(dc_->Value("SELECT last_error FROM " + warehouse_ +
                       ".etl_table_status WHERE table_name = 'te_c'"),
            "\\N");

  // A forced list runs only its tables and leaves the resume list alone.
  dc_->Exec("INSERT INTO " + warehouse_ + ".etl_table_resume_list VALUES ('te_d')");
  // TE_B finds te_b in spite of its case, and the unknown name is ignored. Only the count of te_b
  // rises, and the resume row of te_d survives because a forced run neither adds nor removes such
  // rows.
  thread_->FForceTableList = {"TE_B", "te_nosuch"};
  RunScheduler(*thread_);
  EXPECT_EQ(SendLogRows("te_b"), 2);
  EXPECT_EQ(SendLogRows("te_d"), 1);
  EXPECT_EQ(ResumeList(), std::set<std::string>{"te_d"});
}

TEST_F(TableEngineIntegration, MaxThreadRunsTablesOneByOneUntilTheLimitIsRaised) {
  const std::vector<std::string> names = {"te_m1", "te_m2", "te_m3", "te_m4"};
  for (size_t i = 0; i < names.size(); ++i) {
    AddTable(Listed(names[i]), true, static_cast<int>(i));
    FillRows(names[i], 1, true);
  }
  GlobalMaxTableSyncCount = 1;
  std::atomic<bool> done{false};
  int mostWhileOne = 0;
  int mostAfterRaise = 0;
  bool bothFirstTwo = false;
  std::set<std::string> seen;
  std::thread sampler([&] {
    bool raised = false;
    while (!done) {
      int count = 0;
      std::vector<std::string> running;
      if (TryReadCurrentTables(count, running)) {
        EXPECT_EQ(static_cast<size_t>(count), running.size());
        seen.insert(running.begin(), running.end());
        // The counter is chosen before the limit can be raised in this pass, so the sample that
        // first shows te_m2 still counts under the limit of one. Later samples go to the other
        // counter.
        int& most = raised ? mostAfterRaise : mostWhileOne;
        most = std::max(most, count);
        std::set<std::string> now(running.begin(), running.end());
        if (now.count("te_m1") && now.count("te_m2")) bothFirstTwo = true;
        if (!raised && now.count("te_m2")) {
          GlobalMaxTableSyncCount = 3;  // the "Max thread" editor, during the run
          raised = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  RunScheduler(*thread_);
  // The sampler loops until this flag is set. Its counters and the set are plain variables, so
  // they may be read here only after the join.
  done = true;
  sampler.join();
  EXPECT_EQ(mostWhileOne, 1);
  EXPECT_FALSE(bothFirstTwo);
  EXPECT_GE(mostAfterRaise, 2);
  EXPECT_EQ(seen, std::set<std::string>(names.begin(), names.end()));
  for (const auto& name : names) EXPECT_EQ(SendLogRows(name), 1) << name;
}

TEST_F(TableEngineIntegration, AStopRequestEndsTheRunAndKeepsUnfinishedTablesListed) {
  const std::vector<std::string> names = {"te_s1", "te_s2", "te_s3"};
  for (size_t i = 0; i < names.size(); ++i) {
    AddTable(Listed(names[i]), true, static_cast<int>(i));
    FillRows(names[i], 1, true);
  }
  // With one table at a time, te_s2 showing up as running means that te_s1 has ended, which makes
  // the resume list after the stop predictable.
  GlobalMaxTableSyncCount = 1;
  LoadList(*thread_);
  auto run = std::async(std::launch::async, [&] { thread_->RunTableSynchronization(); });
  // Stop as soon as the second table runs: the first is then complete.
  for (;;) {
    int count = 0;
    std::vector<std::string> running;
    if (TryReadCurrentTables(count, running) &&
        std::find(running.begin(), running.end(), "te_s2") != running.end())
      break;
    // The wait serves as the 2 ms pause between looks. It also ends the test if the run finishes
    // before te_s2 was seen, where the loop would otherwise go on forever.
    ASSERT_NE(run.wait_for(std::chrono::milliseconds(2)), std::future_status::ready);
  }
  thread_->Terminate();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  run.get();
  // The finished te_s1 has left the list. The interrupted te_s2 and te_s3, whose turn had not
  // come, stay on it for the next run.
  const std::set<std::string> left = ResumeList();
  EXPECT_FALSE(left.count("te_s1"));
  EXPECT_TRUE(left.count("te_s2"));
  EXPECT_TRUE(left.count("te_s3"));
  EXPECT_EQ(CurrentTableThreadCount(), 0);
  thread_ = NewThread();  // a stopped thread object is not used again
}

TEST_F(TableEngineIntegration, AFailingTableIsGivenUpForTheCycleAndNotLeftToResumeAlone) {
  // Mode 4 needs a whole number in param3, so the text x fails in the same way on each attempt.
  // The table comes first in the order, which shows that its failure does not keep te_ok from
  // running.
  AddTable(Listed("te_f", 4, "hospcode", "x"));
  AddTable(Listed("te_ok", 1), true, 1);
  FillRows("te_f", 2, false);
  FillRows("te_ok", 1, false);
  RunScheduler(*thread_);
  EXPECT_EQ(CountText("te_f:Error : 'x' is not a valid integer value"), 3);
  EXPECT_TRUE(
      HasText("Table te_f given up for this cycle after 3 failed attempts : 'x' is not a "
              "valid integer value. The next cycle runs it again with every other table.",
              true));
  EXPECT_TRUE(
      HasText("te_f:Not synchronized, completion not proven : 0/2 row(s) in the warehouse", false));
  EXPECT_FALSE(HasText("te_f:Completion percent is", false));
  // A failed table is no unfinished work: the next cycle runs every table, not only this one.
  EXPECT_TRUE(ResumeList().empty());
  EXPECT_EQ(SendLogRows("te_f"), 0);
  EXPECT_EQ(thread_->TablesNotSynchronized(),
            (std::vector<TableFailure>{{"te_f", "'x' is not a valid integer value"}}));
  // Its status row is still written, and says it is in error.
  const auto cell = [&](const char* column) {
    return dc_->Value(std::string("SELECT ") + column + " FROM " + warehouse_ +
                      ".etl_table_status WHERE table_name = 'te_f'");
  };
  EXPECT_EQ(cell("total_record_count"), "2");
  // The percentage stays NULL instead of 0, since no completion was proven for a table given up.
  EXPECT_EQ(cell("complete_percent"), "\\N");
  EXPECT_EQ(cell("last_error"), "'x' is not a valid integer value");

  status_.Clear();
  // The second run must notice this new row. It reaches the warehouse only if te_ok runs again and
  // the failed te_f is not resumed alone.
  local_->Exec("INSERT INTO " + LocalTable("te_ok") + " (id, name) VALUES (2, 'new')");
  RunScheduler(*thread_);
  EXPECT_FALSE(HasText("Resume at table", false));
  EXPECT_EQ(SendLogRows("te_ok"), 2);
  EXPECT_EQ(dc_->Value("SELECT count(*) FROM " + warehouse_ + ".te_ok"), "2");
}

TEST_F(TableEngineIntegration, ModeWrapperGivesUpAtOnceOnAnAnsweredError) {
  // A by-hn table whose local copy lacks the hn column: the server's answer would be the same
  // on every attempt.
  AddTable(Listed("te_h", 4, "hospcode", "5"));
  FillRows("te_h", 3, false);
  // Only the warehouse copy gets the column, so the local query fails with an unknown column. Here
  // param3 is a valid number, and the failure comes from the server's answer and not from reading
  // the parameter.
  dc_->Exec("ALTER TABLE " + warehouse_ + ".te_h ADD hn INT NULL");
  thread_->CurrentDWTableName = "te_h";
  auto run = std::async(std::launch::async, [&] {
    thread_->DoSychronizeDWTableName("te_h", "wdx_guid", "hospcode", "5", 4, ZeroTimestamp());
  });
  if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    thread_->Terminate();
    run.wait();
    thread_ = NewThread();
    FAIL() << "the table did not end";
  }
  run.get();
  EXPECT_EQ(CountText("te_h:Send table te_h error : "), 0);
  // One attempt is enough although the policy allows three: an error the server has answered is
  // not tried again.
  EXPECT_TRUE(HasText("Table te_h given up for this cycle after 1 failed attempt : te_h : ", true));
  EXPECT_TRUE(HasText("Unknown column 'hn'", true));
  EXPECT_EQ(SendLogRows("te_h"), 0);
}

TEST_F(TableEngineIntegration, TableRecordsAtTheDatacenter) {
  AddTable(Listed("te_r"));
  FillRows("te_r", 3, true);
  for (int id = 4; id <= 5; ++id)  // the warehouse holds two rows more than the local table
    dc_->Exec("INSERT INTO " + warehouse_ + ".te_r (id, wdx_guid, hospcode) VALUES (" +
              std::to_string(id) + ", '{X" + std::to_string(id) + "}', '" + dc_->code() + "')");
  AddTable(Listed("te_z"));  // empty locally
  AddTable(Listed("te_d3", 3, "vdate", "hospcode", "2020-01-01"));
  FillRows("te_d3", 5, false);
  // Rows 1 and 2 fall before the table's min_date and rows 3 to 5 on it, so the total checked
  // below is 3 and not 5.
  local_->Exec("UPDATE " + LocalTable("te_d3") +
               " SET vdate = IF(id <= 2, '2019-12-31', "
               "'2020-01-01')");
  const std::string status = warehouse_ + ".etl_table_status";
  // The two ages lie on either side of the renewal limit: a full check 3 days old keeps its date,
  // and one 8 days old is renewed. The row for te_gone has no table in the list and must
  // disappear.
  dc_->Exec("INSERT INTO " + status +
            " (table_name, last_full_check) VALUES ('te_r', now() - "
            "INTERVAL 3 DAY), ('te_z', now() - INTERVAL 8 DAY), ('te_gone', now())");

  thread_->LastSyncTableChangeCount = 7;
  thread_->CurrentDWTableName = "te_r";
  for (const char* t : {"te_r", "te_z", "te_d3"}) thread_->UpdateTableSyncStatus(t);

  const auto cell = [&](const char* table, const char* column) {
    return dc_->Value(std::string("SELECT ") + column + " FROM " + status +
                      " WHERE table_name = '" + table + "'");
  };
  EXPECT_EQ(cell("te_r", "total_record_count"), "3");
  EXPECT_EQ(cell("te_r", "send_record_count"), "3");  // capped at the local count
  EXPECT_EQ(cell("te_r", "complete_percent"), "100");
  EXPECT_EQ(cell("te_r", "change_count"), "7");
  EXPECT_NE(cell("te_r", "full_checksum_local"), "");
  EXPECT_NE(cell("te_r", "full_checksum_remote"), "");
  EXPECT_EQ(cell("te_r", "datediff(now(), last_full_check)"), "3");  // kept
  EXPECT_EQ(cell("te_z", "complete_percent"), "100");
  EXPECT_EQ(cell("te_z", "datediff(now(), last_full_check)"), "0");  // renewed
  EXPECT_EQ(cell("te_d3", "total_record_count"), "3");               // from min_date on
  EXPECT_EQ(cell("te_d3", "complete_percent"), "0");
  EXPECT_EQ(cell("te_gone", "table_name"), "");  // not listed: pruned
  EXPECT_TRUE(HasText("te_r:Completion percent is 100.000%", false));
  // The unit's figure is the mean over its listed tables: te_r and te_z at 100 and te_d3 at 0 give
  // 200 / 3, or 66.667. The empty te_z counts as complete.
  EXPECT_EQ(dc_->Value("SELECT round(complete_percent, 3) FROM datacenter.dw_hospcode_allow "
                       "WHERE hospcode = '" +
                       dc_->code() + "'"),
            "66.667");

  const packet::Timestamp start = packet::MakeTimestamp({{2026, 1, 2}, 3, 4, 5, 0});
  const packet::Timestamp end = packet::MakeTimestamp({{2026, 1, 2}, 3, 4, 9, 0});
  {
    MutexLock lock(GlobalVersionLock);
    GlobalApplicationVersion = "9.8.7.6";
  }
  // The log keeps the plain ratio, 5 remote to 4 local rows or 125 percent, where the status row
  // above is capped at the local count. With 0 local rows there is nothing to divide by, and the
  // percentage is NULL.
  thread_->WriteTableSendLog("te_r", 4, start, end, 5);
  thread_->WriteTableSendLog("te_z", 0, start, end, 0);
  const std::string log = "SELECT %s FROM datacenter.etl_table_send_log WHERE hospcode = '" +
                          dc_->code() + "' AND table_name = '";
  const auto logCell = [&](const std::string& table, const std::string& column) {
    std::string sql = log;
    sql.replace(sql.find("%s"), 2, column);
    return dc_->Value(sql + table + "'");
  };
  EXPECT_EQ(logCell("te_r",
                    "concat_ws('|', local_record_count, remote_record_count, "
                    "start_send_datetime, end_send_datetime, etl_version, "
                    "complete_percent)"),
            "4|5|2026-01-02 03:04:05|2026-01-02 03:04:09|9.8.7.6|125");
  EXPECT_EQ(logCell("te_z", "ifnull(complete_percent, 'NULL')"), "NULL");
  EXPECT_EQ(logCell("te_z", "timestampdiff(MINUTE, log_datetime, now())"), "0");
  EXPECT_NE(logCell("te_z", "etl_table_send_log_id"), logCell("te_r", "etl_table_send_log_id"));
}

TEST_F(TableEngineIntegration, DispatcherWritesTheOutcomeAndStatusOfATable) {
  AddTable(Listed("te_o"));
  FillRows("te_o", 3, true);
  AddTable(Listed("te_e0"));
  thread_->DoSychronizeDWTableName("te_o", "wdx_guid", "", "", 99, ZeroTimestamp());
  thread_->DoSychronizeDWTableName("te_e0", "wdx_guid", "", "", 99, ZeroTimestamp());
  EXPECT_TRUE(HasText("Start synchronize ...te_o", true));
  EXPECT_TRUE(HasText("Table te_o Record count = 3 Sync Mode : 99", false));
  // The run is short but may cross a second boundary, so both 0 and 1 second are accepted.
  EXPECT_TRUE(HasText("te_o:Sync done : 0 Second. 3/3", false) ||
              HasText("te_o:Sync done : 1 Second. 3/3", false));
  EXPECT_TRUE(HasText("te_e0:Sync done : 0 Second. 0/0", false) ||
              HasText("te_e0:Sync done : 1 Second. 0/0", false));
  EXPECT_EQ(SendLogRows("te_o"), 1);
  EXPECT_EQ(dc_->Value("SELECT send_record_count FROM " + warehouse_ +
                       ".etl_table_status WHERE table_name = 'te_o'"),
            "3");

  // A differing copy is reported as such.
  dc_->Exec("UPDATE " + warehouse_ + ".te_o SET amount = 99 WHERE id = 2");
  // The row count still agrees at 3/3, so only the checksum can show the difference. Mode 99 does
  // not repair the row, and the mismatch stays to be reported.
  thread_->DoSychronizeDWTableName("te_o", "wdx_guid", "", "", 99, ZeroTimestamp());
  EXPECT_TRUE(HasText("Second. [Checksum missmatch]  3/3", false));
  // The status signatures, read during the outcome line's pause, are those of the table as the
  // run left it.
  std::string local, remote;
  // The signatures are computed afresh here and must equal the stored ones. That holds only
  // because nothing has changed either copy since the run.
  thread_->GetStatusChecksumPair("te_o", local, remote);
  const auto status = [&](const char* column) {
    return dc_->Value(std::string("SELECT ") + column + " FROM " + warehouse_ +
                      ".etl_table_status WHERE table_name = 'te_o'");
  };
  EXPECT_EQ(status("full_checksum_local"), local);
  EXPECT_EQ(status("full_checksum_remote"), remote);
  EXPECT_NE(remote, "");
}

TEST_F(TableEngineIntegration, FullTableGuidFieldModeConverges) {
  AddTable(Listed("te_g", 1));
  FillRows("te_g", 6, true);
  const std::string t = LocalTable("te_g");
  const std::string w = warehouse_ + ".te_g";
  // Local changes: a quote, a backslash and Thai text, an empty and a NULL GUID, a new row.
  local_->Exec("UPDATE " + t + " SET name = 'it''s \\\\ " + kThai + "' WHERE id = 2");
  local_->Exec("UPDATE " + t + " SET wdx_guid = '' WHERE id = 3");
  local_->Exec("UPDATE " + t + " SET wdx_guid = NULL WHERE id = 4");
  local_->Exec("INSERT INTO " + t +
               " (id, wdx_guid, name, amount) VALUES (7, '{NEW-7}', '\"q\"', "
               "NULL)");
  local_->Exec("DELETE FROM " + t + " WHERE id = 5");
  // Warehouse oddities: a row without the unit's code, a row whose GUID is gone locally.
  dc_->Exec("UPDATE " + w + " SET hospcode = NULL WHERE id = 6");
  dc_->Exec("INSERT INTO " + w + " (id, wdx_guid, name, hospcode) VALUES (8, '{GONE}', 'x', '" +
            dc_->code() + "')");
  // The mode is called directly and not through the dispatcher, so the test sets the current table
  // itself. The expected status lines begin with this name.
  thread_->CurrentDWTableName = "te_g";

  thread_->DoSyncFullTableGuidField("te_g", "wdx_guid");
  EXPECT_TRUE(HasText("te_g:DoSyncFullTableGuidField Sync table : te_g : wdx_guid", false));
  const std::string newGuid = local_->Value("SELECT wdx_guid FROM " + t + " WHERE id = 3");
  EXPECT_EQ(newGuid.size(), 38u);  // the empty GUID was given a new one
  // Unlike the empty GUID, a NULL one is left alone, and the comparison below requires the
  // warehouse row to hold NULL as well.
  EXPECT_EQ(local_->Value("SELECT ifnull(wdx_guid, 'NULL') FROM " + t + " WHERE id = 4"), "NULL");
  EXPECT_EQ(Dump(true, "te_g"), Dump(false, "te_g"));
  // Dump does not cover hospcode, so the code that was cleared on row 6 is checked separately.
  EXPECT_EQ(dc_->Value("SELECT count(*) FROM " + w + " WHERE hospcode IS NULL OR hospcode <> '" +
                       dc_->code() + "'"),
            "0");
  EXPECT_TRUE(HasText("te_g:Sync done te_g", false));

  // Nothing left to do: the second run stops at the signature check.
  status_.Clear();
  // Row 4 gets the same GUID on both sides, so no row is left without one and the two copies are
  // still equal when the mode runs again.
  local_->Exec("UPDATE " + t + " SET wdx_guid = '{G4}' WHERE id = 4");
  dc_->Exec("UPDATE " + w + " SET wdx_guid = '{G4}' WHERE id = 4");
  thread_->DoSyncFullTableGuidField("te_g", "wdx_guid");
  EXPECT_TRUE(HasText("te_g:== Table te_g check sum match ==", false));
  EXPECT_FALSE(HasText("Sync done", false));
}

TEST_F(TableEngineIntegration, FullTableGuidFieldModeSendsAppendsInPacketsOf500) {
  AddTable(Listed("te_big", 1));
  const std::string t = LocalTable("te_big");
  local_->Exec("INSERT INTO " + t +
               " (id, wdx_guid, name) SELECT seq, concat('{', upper(uuid()), '}'), concat('n', "
               "seq) FROM `" +
               local_->database() + "`.seq_1_to_1200");
  thread_->CurrentDWTableName = "te_big";
  thread_->DoSyncFullTableGuidField("te_big", "wdx_guid");
  // The 1200 rows go out as two full packets of 500 and a remainder of 200. The key list is
  // checked twice, as often as there are full packets.
  EXPECT_EQ(CountText("te_big:te_big Append delta : 500 records"), 2);
  EXPECT_EQ(CountText("te_big:check pk list : "), 2);
  EXPECT_EQ(CountText("te_big:te_big Append delta : 200 records"), 1);
  EXPECT_EQ(Dump(true, "te_big"), Dump(false, "te_big"));

  // A row's key moves and a new row takes the old key, ahead of a full packet of appends: the
  // edit finds its warehouse row by the old key, so it must not come after that packet.
  local_->Exec("UPDATE " + t + " SET id = 5000, name = 'moved' WHERE id = 5");
  // The first new row takes id 5 and the others 1202 to 1800, so no id clashes locally. These 600
  // appends fill one packet of 500 before the end. If it went out before the edit, the new row
  // would meet the warehouse row that still holds key 5.
  local_->Exec("INSERT INTO " + t +
               " (id, wdx_guid, name) SELECT if(seq = 1, 5, 1200 + seq), concat('{', "
               "upper(uuid()), '}'), concat('m', seq) FROM `" +
               local_->database() + "`.seq_1_to_600");
  thread_->DoSyncFullTableGuidField("te_big", "wdx_guid");
  EXPECT_EQ(Dump(true, "te_big"), Dump(false, "te_big"));
}

}  // namespace
}  // namespace tarko::sync
