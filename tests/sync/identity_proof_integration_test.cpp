// "Last proven identical": an identity check that finds both copies equal leaves its time and row
// count in the table's status row; a datacenter without those columns still gets the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "datacenter/dashboard/fleet_view.h"
#include "datacenter/database/admin_database.h"
#include "sync/agent_cycle_fixture.h"
#include "sync/remote_status_recorder.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using testing::CycleDatacenter;
using testing::LocalHospital;

constexpr char kColumns[] =
    "id INT NOT NULL PRIMARY KEY, wdx_guid CHAR(38) NULL, name VARCHAR(50) NULL";

class IdentityProofIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    warehouse_ = "`dw_" + dc_->code() + "`";
    Drop();
    local_ = std::make_unique<LocalHospital>(dc_->code(), dc_->cdsPort());
    SyncThreadSettings settings;
    settings.local = local_->Settings();
    settings.statusView = &status_;
    settings.unitSecret = dc_->secret();
    settings.datacenterSecureKey = testing::kSecureKey;
    thread_ = std::make_unique<TTarkoDWSyncThread>(settings);
    ASSERT_TRUE(thread_->PrepareDatacenterSession());

    dc_->Exec("CREATE TABLE " + warehouse_ + ".ip_t (" + kColumns +
              ", hospcode VARCHAR(10) NULL) DEFAULT CHARSET=tis620");
    dc_->Exec(
        "REPLACE INTO datacenter.dw_table_sync_list (dw_table_sync_name, dw_table_sync_mode_id, "
        "param1) VALUES ('ip_t', 2, 'id')");
    local_->Exec("CREATE TABLE `" + local_->database() + "`.ip_t (" + kColumns +
                 ") DEFAULT CHARSET=tis620");
    for (int id = 1; id <= 3; ++id) {
      const std::string n = std::to_string(id);
      const std::string guid = "'{00000000-0000-0000-0000-00000000000" + n + "}'";
      local_->Exec("INSERT INTO `" + local_->database() + "`.ip_t VALUES (" + n + ", " + guid +
                   ", 'row " + n + "')");
      dc_->Exec("INSERT INTO " + warehouse_ + ".ip_t VALUES (" + n + ", " + guid + ", 'row " + n +
                "', '" + dc_->code() + "')");
    }
  }

  void TearDown() override {
    if (HasFailure())
      for (const auto& e : status_.Events()) std::cerr << e.kind << " " << e.text << "\n";
    thread_.reset();
    if (!dc_) return;
    Drop();
    RestoreColumns();
  }

  void Drop() {
    dc_->Exec("DROP TABLE IF EXISTS " + warehouse_ + ".ip_t");
    dc_->Exec("DELETE FROM datacenter.dw_table_sync_list WHERE dw_table_sync_name = 'ip_t'");
    dc_->Exec("DELETE FROM " + warehouse_ + ".etl_table_status WHERE table_name = 'ip_t'");
    dc_->Exec("DELETE FROM datacenter.etl_table_send_log WHERE table_name = 'ip_t'");
  }
  void RestoreColumns() {
    dc_->Exec("ALTER TABLE " + warehouse_ +
              ".etl_table_status ADD COLUMN IF NOT EXISTS proven_identical_at DATETIME NULL, "
              "ADD COLUMN IF NOT EXISTS proven_identical_rows BIGINT NULL, "
              "ADD COLUMN IF NOT EXISTS status_checksum_basis VARCHAR(64) NULL");
  }
  std::string Status(const std::string& column) {
    return dc_->Value("SELECT " + column + " FROM " + warehouse_ +
                      ".etl_table_status WHERE table_name = 'ip_t'");
  }
  void Synchronize() { thread_->DoSychronizeDWTableName("ip_t", "id", "", "", 2, ZeroTimestamp()); }

  CycleDatacenter* dc_ = nullptr;
  std::string warehouse_;
  std::unique_ptr<LocalHospital> local_;
  StatusRecorder status_;
  std::unique_ptr<TTarkoDWSyncThread> thread_;
};

TEST_F(IdentityProofIntegration, AnEqualCopyRecordsItsProofAndAMismatchLeavesTheLastOne) {
  // The run mends one differing row, then proves the copies equal.
  dc_->Exec("UPDATE " + warehouse_ + ".ip_t SET name = 'stale' WHERE id = 2");
  Synchronize();
  EXPECT_EQ(Status("proven_identical_rows"), "3");
  EXPECT_EQ(dc_->Value("SELECT sent_rows FROM datacenter.etl_table_send_log WHERE hospcode = '" +
                       dc_->code() +
                       "' AND table_name = 'ip_t' ORDER BY log_datetime DESC, "
                       "etl_table_send_log_id DESC LIMIT 1"),
            "1");
  EXPECT_EQ(Status("timestampdiff(MINUTE, proven_identical_at, now()) < 2"), "1");

  // An older proof stays as it is while the copies differ and nothing can prove them equal.
  dc_->Exec("UPDATE " + warehouse_ +
            ".etl_table_status SET proven_identical_at = '2020-01-01 00:00:00', "
            "proven_identical_rows = 1 WHERE table_name = 'ip_t'");
  thread_->FIdentityProof.reset();
  dc_->Exec("UPDATE " + warehouse_ + ".ip_t SET name = 'changed' WHERE id = 2");
  EXPECT_FALSE(thread_->TableIsIdentical("ip_t", "id"));
  thread_->UpdateTableSyncStatus("ip_t");
  EXPECT_EQ(Status("concat(proven_identical_at, '|', proven_identical_rows)"),
            "2020-01-01 00:00:00|1");

  // A proof of another table is never written into this one's row.
  thread_->RecordIdentityProof("other_table", 9);
  thread_->UpdateTableSyncStatus("ip_t");
  EXPECT_EQ(Status("proven_identical_rows"), "1");
}

// The status signatures are read again only when the proven content of the table changed: an
// unchanged table is not read a second time for them in every cycle.
TEST_F(IdentityProofIntegration, StatusSignaturesAreReadAgainOnlyWhenTheProvenContentChanged) {
  const auto fresh = [&] {
    std::string local, remote;
    thread_->GetStatusChecksumPair("ip_t", local, remote);
    return local + "|" + remote;
  };
  const std::string stored = "concat(full_checksum_local, '|', full_checksum_remote)";
  const auto mark = [&] {  // shows whether the next run reads them again
    dc_->Exec("UPDATE " + warehouse_ +
              ".etl_table_status SET full_checksum_local = 'kept' WHERE table_name = 'ip_t'");
  };
  Synchronize();
  const std::string basis = Status("status_checksum_basis");
  EXPECT_EQ(basis.size(), 40u);
  EXPECT_EQ(Status(stored), fresh());

  mark();
  Synchronize();  // unchanged
  EXPECT_EQ(Status("full_checksum_local"), "kept");
  EXPECT_EQ(Status("status_checksum_basis"), basis);

  // A warehouse row the run mends back: the same content as when they were read.
  dc_->Exec("UPDATE " + warehouse_ + ".ip_t SET name = 'stale' WHERE id = 2");
  Synchronize();
  EXPECT_EQ(Status("full_checksum_local"), "kept");

  // A local change the run sends: read again, for the new content.
  local_->Exec("UPDATE `" + local_->database() + "`.ip_t SET name = 'new' WHERE id = 2");
  Synchronize();
  EXPECT_EQ(Status(stored), fresh());
  EXPECT_NE(Status("status_checksum_basis"), basis);

  // A datacenter without the column: read every time, the rest of the row written as before.
  dc_->Exec("ALTER TABLE " + warehouse_ + ".etl_table_status DROP COLUMN status_checksum_basis");
  mark();
  Synchronize();
  EXPECT_EQ(Status(stored), fresh());
  EXPECT_EQ(Status("proven_identical_rows"), "3");
}

// A mode's skip test that matched over the closing check's own columns stands in for that check
// (one read of each table a cycle for an unchanged table), but only while nothing was changed
// after it and only for those columns; a changed table is read again at the end.
TEST_F(IdentityProofIntegration, TheClosingCheckTakesAMatchingSkipTestOnlyWhenNothingChanged) {
  ASSERT_TRUE(thread_->TableIsIdentical("ip_t", "id"));
  auto proven = thread_->ProvenOutcome("ip_t", "id");
  ASSERT_TRUE(proven.has_value());
  EXPECT_EQ(proven->local.count, 3);
  EXPECT_EQ(proven->remote.signature, proven->local.signature);
  EXPECT_FALSE(thread_->ProvenOutcome("ip_t", "id").has_value()) << "taken once";

  const struct {
    const char* why;
    std::function<void()> between;
    std::string key;
    std::string guid;
  } refused[] = {
      {"a local write after the check",
       [&] { thread_->ExecLocalSQL("update ip_t set name = name where id = 1"); }, "id", ""},
      {"a warehouse write after the check",
       [&] { thread_->ExecDWRemoteSQL("", "update ip_t set name = name where id = 1"); }, "id", ""},
      {"another column list than the closing check's", [] {}, "id", "wdx_guid"},
      {"another table's check", [&] { thread_->FLastMatch->table = "other"; }, "id", ""},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    ASSERT_TRUE(thread_->TableIsIdentical("ip_t", r.key, r.guid));
    r.between();
    EXPECT_FALSE(thread_->ProvenOutcome("ip_t", "id").has_value());
  }
  // A check that did not match leaves nothing to take.
  dc_->Exec("UPDATE " + warehouse_ + ".ip_t SET name = 'stale' WHERE id = 3");
  EXPECT_FALSE(thread_->TableIsIdentical("ip_t", "id"));
  EXPECT_FALSE(thread_->ProvenOutcome("ip_t", "id").has_value());

  // Through the dispatcher: the mended table is read again at the end and found equal.
  status_.Clear();
  Synchronize();
  EXPECT_EQ(dc_->Value("SELECT name FROM " + warehouse_ + ".ip_t WHERE id = 3"), "row 3");
  EXPECT_EQ(Status("proven_identical_rows"), "3");
  int checks = 0;
  for (const auto& e : status_.Events())
    checks += e.text.find("TableIsIdentical Match") != std::string::npos;
  EXPECT_EQ(checks, 1) << "the skip test missed; the closing check matched";

  // Unchanged now: the local table is read for its signature once, by the skip test.
  local_->Exec("SET GLOBAL log_output = 'TABLE'");
  local_->Exec("TRUNCATE TABLE mysql.general_log");
  local_->Exec("SET GLOBAL general_log = 1");
  status_.Clear();
  Synchronize();
  local_->Exec("SET GLOBAL general_log = 0");
  const std::string reads = local_->Value(
      "SELECT COUNT(*) FROM mysql.general_log WHERE argument LIKE '%sha1(%' AND "
      "argument LIKE '%ip_t%'");
  local_->Exec("SET GLOBAL log_output = 'FILE'");
  local_->Exec("TRUNCATE TABLE mysql.general_log");
  EXPECT_EQ(reads, "1");
  const auto events = status_.Events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) {
    return e.text.find("Sync done") != std::string::npos &&
           e.text.find("missmatch") == std::string::npos;
  }));
  EXPECT_EQ(Status("proven_identical_rows"), "3");
}

// What the datacenter's views make of the proof: stale once it aged past the threshold, fresh
// again after the next cycle that proves the copies equal.
TEST_F(IdentityProofIntegration, AnAgedProofIsStaleUntilTheNextProvingCycle) {
  datacenter::GatewaySettings dc;
  dc.mysqlHost =
      std::getenv("TARKO_TEST_DC_HOST") ? std::getenv("TARKO_TEST_DC_HOST") : "127.0.0.1";
  dc.mysqlPort = std::stoi(std::getenv("TARKO_TEST_DC_PORT"));
  dc.adminUser = std::getenv("TARKO_TEST_USER") ? std::getenv("TARKO_TEST_USER") : "tarko";
  dc.adminPassword =
      std::getenv("TARKO_TEST_PASSWORD") ? std::getenv("TARKO_TEST_PASSWORD") : "tarko";
  datacenter::AdminDatabase db(dc);
  const auto stale = [&] {
    datacenter::FleetView view(db, {48 * 3600, 3600});
    const auto unit = view.Unit(dc_->code());
    if (!unit) return false;
    for (const auto& t : unit->tables)
      if (t.name == "ip_t") return t.stale;
    ADD_FAILURE() << "no status row of ip_t";
    return false;
  };
  Synchronize();
  EXPECT_FALSE(stale());
  dc_->Exec("UPDATE " + warehouse_ +
            ".etl_table_status SET proven_identical_at = now() - INTERVAL 49 HOUR WHERE "
            "table_name = 'ip_t'");
  EXPECT_TRUE(stale());
  Synchronize();
  EXPECT_FALSE(stale());
}

TEST_F(IdentityProofIntegration, AStatusTableWithoutTheProofColumnsStillTakesTheRow) {
  dc_->Exec("ALTER TABLE " + warehouse_ +
            ".etl_table_status DROP COLUMN proven_identical_at, DROP COLUMN proven_identical_rows");
  ASSERT_TRUE(thread_->TableIsIdentical("ip_t", "id"));
  thread_->UpdateTableSyncStatus("ip_t");
  EXPECT_EQ(Status("concat(total_record_count, '|', send_record_count)"), "3|3");
}

}  // namespace
}  // namespace tarko::sync
