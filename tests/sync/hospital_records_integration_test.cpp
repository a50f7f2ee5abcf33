// The hospital's records are not the agent's to change: real `tarko-agentd --once` cycles through
// the real gateway, with changes at the hospital between them, and after every cycle each
// hospital table dumped in full (every column but the agent's own GUID columns) must equal its
// dump from just before the cycle, while the warehouse copies are right.
//
// - a visit table with text keys ("V" + 12 digits) beside whole-number ones, in the integer-key
//   mode: the text-keyed rows are left alone and not sent; the others converge;
// - a by-date table with NULL dates: they stay NULL, and the NULL day is copied like any day;
// - tables whose "last changed" column is ON UPDATE CURRENT_TIMESTAMP and whose GUIDs the agent
//   fills (an integer key, and a composite key that takes the GUID-ext mode): the times stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/test_requirements.h"
#include "platform/environment.h"
#include "sync/agent_cycle_rig.h"
#include "sync/convergence_dump.h"

namespace tarko::sync::testing {
namespace {

constexpr std::chrono::seconds kCycleLimit{120};

struct WatchedTable {
  const char* name;
  const char* columns;  // every column of the hospital's own
  const char* sent;     // the rows the warehouse must hold ("" = all)
};

const WatchedTable kTables[] = {
    {"hr_visit", "vn, hn, vstdate, note", "vn not like 'V%'"},
    {"hr_days", "id, vstdate, note", ""},
    {"hr_stamp", "id, name, upd", ""},
    {"hr_pair", "a, b, name, upd", ""},
};

RigTable Table(const std::string& name, const std::string& ddl, int mode) {
  RigTable t;
  t.name = name;
  t.createStatement = ddl;
  t.mode = mode;
  return t;
}

std::vector<RigTable> Tables() {
  std::vector<RigTable> t;
  t.push_back(Table("hr_visit",
                    "CREATE TABLE hr_visit (vn VARCHAR(13) NOT NULL PRIMARY KEY, hn INT NULL, "
                    "vstdate DATE NULL, note VARCHAR(30) NULL, wdx_guid VARCHAR(38) NULL) DEFAULT "
                    "CHARSET=tis620",
                    2));
  t.push_back(Table("hr_days",
                    "CREATE TABLE hr_days (id INT NOT NULL PRIMARY KEY, vstdate DATE NULL, note "
                    "VARCHAR(30) NULL, wdx_guid VARCHAR(38) NULL) DEFAULT CHARSET=tis620",
                    3));
  t.back().param2 = "vstdate";
  t.back().param3 = "hospcode";
  t.push_back(Table("hr_stamp",
                    "CREATE TABLE hr_stamp (id INT NOT NULL PRIMARY KEY, name VARCHAR(30) NULL, "
                    "upd TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
                    "wdx_guid VARCHAR(38) NULL) DEFAULT CHARSET=tis620",
                    2));
  t.push_back(Table("hr_pair",
                    "CREATE TABLE hr_pair (a INT NOT NULL, b INT NOT NULL, name VARCHAR(30) NULL, "
                    "upd DATETIME NULL ON UPDATE CURRENT_TIMESTAMP, wdx_guid VARCHAR(38) NULL, "
                    "PRIMARY KEY (a, b)) DEFAULT CHARSET=tis620",
                    2));
  return t;
}

std::vector<std::string> Lines(DumpSession& s, const std::string& sql) {
  std::vector<std::string> lines;
  for (const auto& row : s.Rows(sql)) {
    std::string line;
    for (const auto& cell : row) line += cell + "|";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class HospitalRecordsIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE(
        platform::GetEnv("TARKO_TEST_LOCAL_PORT") && platform::GetEnv("TARKO_TEST_DC_PORT"),
        "no MariaDB servers (TARKO_TEST_LOCAL_PORT / _DC_PORT unset)");
    if (std::string(TARKO_AGENTD_BIN).empty()) GTEST_SKIP() << "tarko-agentd is not built";
    rig_.Start(Tables());
    local_ = std::make_unique<DumpSession>(rig_.localServer(), rig_.localDatabase());
    warehouse_ = std::make_unique<DumpSession>(rig_.datacenterServer(), rig_.warehouseDatabase());
  }

  std::vector<std::vector<std::string>> HospitalDumps() {
    std::vector<std::vector<std::string>> dumps;
    for (const auto& t : kTables)
      dumps.push_back(Lines(*local_, std::string("SELECT ") + t.columns + " FROM " + t.name));
    return dumps;
  }

  // Runs a cycle and checks the hospital tables against their dumps from before it, and the
  // warehouse copies against the hospital.
  void CycleKeepsTheHospitalsRows(const std::string& label) {
    const auto before = HospitalDumps();
    const CycleResult r = rig_.RunCycle(label, kCycleLimit);
    // 8: the visit table's text keys are left out on purpose, so that table is not synchronized.
    ASSERT_EQ(r.exitCode, 8) << label << "\n" << r.Tail(40);
    EXPECT_NE(r.LinesWith("Tables not synchronized: 1", 1), "") << r.Tail(10);
    const auto after = HospitalDumps();
    for (size_t i = 0; i < std::size(kTables); ++i) {
      const WatchedTable& t = kTables[i];
      EXPECT_EQ(after[i], before[i]) << label << ": the hospital's " << t.name << " changed";
      const std::string select = std::string("SELECT ") + t.columns + " FROM " + t.name;
      const std::string where = *t.sent ? std::string(" WHERE ") + t.sent : "";
      EXPECT_EQ(Lines(*warehouse_, select), Lines(*local_, select + where))
          << label << ": the warehouse copy of " << t.name;
      // The agent's GUID column is its own, and it is filled and copied too.
      EXPECT_EQ(Lines(*warehouse_, "SELECT wdx_guid FROM " + std::string(t.name)),
                Lines(*local_, "SELECT wdx_guid FROM " + std::string(t.name) + where))
          << label << ": GUIDs of " << t.name;
    }
    EXPECT_EQ(
        local_->Value("SELECT COUNT(*) FROM hr_stamp WHERE wdx_guid IS NULL OR wdx_guid = ''"),
        "0");
    log_ = r;
  }

  AgentCycleRig rig_;
  std::unique_ptr<DumpSession> local_;
  std::unique_ptr<DumpSession> warehouse_;
  CycleResult log_;
};

TEST_F(HospitalRecordsIntegration, CyclesWithChangesBetweenLeaveEveryHospitalValueAsItWas) {
  // Visits: text keys and whole-number keys, 300 each; a few rows without a date or a note.
  local_->Exec(
      "INSERT INTO hr_visit (vn, hn, vstdate, note) SELECT concat('V', 650101000000 + seq), seq, "
      "if(seq % 50 = 0, NULL, '2024-01-01' + interval seq % 40 day), concat('t', seq) FROM "
      "seq_1_to_300");
  local_->Exec(
      "INSERT INTO hr_visit (vn, hn, vstdate, note) SELECT 650101000000 + seq * 2, seq, "
      "'2024-02-01' + interval seq % 30 day, if(seq % 9 = 0, NULL, concat('n', seq)) FROM "
      "seq_1_to_300");
  local_->Exec(
      "INSERT INTO hr_days (id, vstdate, note) SELECT seq, if(seq % 7 = 0, NULL, '2024-03-01' + "
      "interval seq % 20 day), concat('d', seq) FROM seq_1_to_700");
  local_->Exec(
      "INSERT INTO hr_stamp (id, name, upd) SELECT seq, concat('s', seq), '2020-01-02 03:04:05' + "
      "interval seq minute FROM seq_1_to_1200");
  local_->Exec(
      "INSERT INTO hr_pair (a, b, name, upd) SELECT seq % 10, seq, concat('p', seq), "
      "'2019-05-06 07:08:09' + interval seq second FROM seq_1_to_1100");
  ASSERT_NO_FATAL_FAILURE(CycleKeepsTheHospitalsRows("first"));
  EXPECT_NE(log_.LinesWith("Table hr_visit : 300 row(s) not sent : their key vn", 1), "")
      << log_.Tail(40);
  EXPECT_NE(log_.LinesWith("Filled 1200 GUID value(s) of hr_stamp", 1), "") << log_.Tail(40);
  EXPECT_NE(log_.LinesWith("Set 1100 wdx_guid_ext value(s) of hr_pair", 1), "") << log_.Tail(40);
  EXPECT_EQ(warehouse_->Value("SELECT COUNT(*) FROM hr_days WHERE vstdate IS NULL"), "100");

  // The hospital works on: new rows without GUIDs, changed dates (to and from NULL), deletes.
  local_->Exec(
      "INSERT INTO hr_visit (vn, hn, vstdate, note) VALUES ('V650101009999', 1, NULL, 'new text'), "
      "('650101009999', 2, '2024-02-03', 'new number')");
  local_->Exec("UPDATE hr_visit SET note = 'changed' WHERE hn IN (4, 5)");
  local_->Exec("DELETE FROM hr_visit WHERE hn IN (10, 11)");
  local_->Exec("UPDATE hr_days SET vstdate = NULL WHERE id IN (1, 2, 3)");
  local_->Exec("UPDATE hr_days SET vstdate = '2024-03-05' WHERE id IN (7, 14)");
  local_->Exec("UPDATE hr_days SET note = 'no day, changed' WHERE id = 21");
  local_->Exec("DELETE FROM hr_days WHERE id IN (28, 30)");
  local_->Exec(
      "INSERT INTO hr_days (id, vstdate, note) VALUES (701, NULL, 'new'), (702, "
      "'2024-03-02', 'new')");
  local_->Exec("INSERT INTO hr_stamp (id, name, upd) VALUES (1201, 'new', '2021-01-01 00:00:00')");
  local_->Exec("UPDATE hr_stamp SET name = 'changed', upd = '2022-02-02 02:02:02' WHERE id = 5");
  local_->Exec("INSERT INTO hr_pair (a, b, name, upd) VALUES (3, 5000, 'new', '2021-01-01')");
  ASSERT_NO_FATAL_FAILURE(CycleKeepsTheHospitalsRows("second"));
  EXPECT_NE(log_.LinesWith("Filled 1 GUID value(s) of hr_stamp", 1), "") << log_.Tail(40);

  // Nothing changed: the copies stay right and the hospital's rows still are as they were.
  ASSERT_NO_FATAL_FAILURE(CycleKeepsTheHospitalsRows("third"));
  EXPECT_EQ(log_.LinesWith("GUID value(s) of", 1), "") << log_.Tail(40);
}

}  // namespace
}  // namespace tarko::sync::testing
