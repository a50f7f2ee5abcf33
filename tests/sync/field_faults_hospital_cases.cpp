// The hospital's records are not the agent's to change: a cycle over a table set up the way the
// field met it leaves every hospital row and value as it was.
#include <gtest/gtest.h>

#include "sync/field_fault_case.h"

namespace tarko::sync::testing {
namespace {

// Visit numbers "V" + 12 digits in the integer-key mode: its repair of invalid visit numbers
// deleted every row. They stay, are not sent, and an error line counts them. The table is not
// synchronized (its copy lacks rows the hospital holds), so the cycle ends 8.
FieldFaultCase TextVisitNumbersInTheIntegerKeyMode() {
  FieldFaultCase c;
  c.name = "TextVisitNumbersInTheIntegerKeyModeStayAtTheHospital";
  RigTable t;
  t.name = "ff_vn_text";
  t.createStatement =
      "CREATE TABLE ff_vn_text (vn VARCHAR(13) NOT NULL PRIMARY KEY, hn INT NULL, wdx_guid "
      "VARCHAR(38) NULL)";
  t.mode = 2;
  c.tables = {t};
  c.arrange = [](AgentCycleRig& rig) {
    Hospital(rig).Exec(
        "INSERT INTO ff_vn_text (vn, hn) SELECT concat('V', 650101000000 + seq), seq FROM "
        "seq_1_to_2000");
  };
  c.exitCode = 8;
  c.line = "E Table ff_vn_text : 2000 row(s) not sent : their key vn is not a whole number";
  c.check = [](AgentCycleRig& rig, const CycleResult&) {
    EXPECT_EQ(Hospital(rig).Value("SELECT COUNT(*) FROM ff_vn_text"), "2000");
    EXPECT_EQ(Hospital(rig).Value("SELECT SUM(hn) FROM ff_vn_text WHERE vn LIKE 'V%'"), "2001000");
    EXPECT_EQ(Warehouse(rig).Value("SELECT COUNT(*) FROM ff_vn_text"), "0");
  };
  return c;
}

// The by-date mode wrote 1900-01-01 into the hospital's NULL dates. They stay NULL, and the NULL
// day reaches the warehouse like any other day.
FieldFaultCase NullDatesInTheByDateMode() {
  FieldFaultCase c;
  c.name = "NullDatesOfTheByDateModeStayNull";
  RigTable t;
  t.name = "ff_days";
  t.createStatement =
      "CREATE TABLE ff_days (id INT NOT NULL PRIMARY KEY, vstdate DATE NULL, wdx_guid "
      "VARCHAR(38) NULL)";
  t.mode = 3;
  t.param2 = "vstdate";
  t.param3 = "hospcode";
  c.tables = {t};
  c.arrange = [](AgentCycleRig& rig) {
    Hospital(rig).Exec(
        "INSERT INTO ff_days (id, vstdate) SELECT seq, if(seq % 4 = 0, NULL, '2024-05-01' + "
        "interval seq % 9 day) FROM seq_1_to_800");
  };
  c.exitCode = 0;
  c.line = "ff_days Date NULL All records = 200";
  c.check = [](AgentCycleRig& rig, const CycleResult&) {
    EXPECT_EQ(Hospital(rig).Value("SELECT COUNT(*) FROM ff_days WHERE vstdate IS NULL"), "200");
    EXPECT_EQ(Hospital(rig).Value("SELECT COUNT(*) FROM ff_days WHERE vstdate < '2000-01-01'"),
              "0");
    EXPECT_EQ(Warehouse(rig).Value("SELECT COUNT(*) FROM ff_days WHERE vstdate IS NULL"), "200");
    EXPECT_EQ(Warehouse(rig).Value("SELECT COUNT(*) FROM ff_days"), "800");
  };
  return c;
}

// The GUID fill fired the hospital's ON UPDATE CURRENT_TIMESTAMP column: every row's "last
// updated" time became the time of the cycle. The fill sets that column to itself.
FieldFaultCase OnUpdateTimesUnderTheGuidFill() {
  FieldFaultCase c;
  c.name = "GuidFillKeepsOnUpdateTimes";
  RigTable t;
  t.name = "ff_stamp";
  t.createStatement =
      "CREATE TABLE ff_stamp (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NULL, last_update "
      "TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, wdx_guid "
      "VARCHAR(38) NULL)";
  t.mode = 2;
  c.tables = {t};
  c.arrange = [](AgentCycleRig& rig) {
    Hospital(rig).Exec(
        "INSERT INTO ff_stamp (id, name, last_update) SELECT seq, concat('n', seq), '2021-03-04 "
        "05:06:07' FROM seq_1_to_700");
  };
  c.exitCode = 0;
  c.line = "I Filled 700 GUID value(s) of ff_stamp";
  c.check = [](AgentCycleRig& rig, const CycleResult&) {
    EXPECT_EQ(Hospital(rig).Value("SELECT COUNT(*) FROM ff_stamp WHERE last_update = "
                                  "'2021-03-04 05:06:07' AND wdx_guid LIKE '{%}'"),
              "700");
    EXPECT_EQ(Warehouse(rig).Value("SELECT COUNT(*) FROM ff_stamp WHERE last_update = "
                                   "'2021-03-04 05:06:07'"),
              "700");
  };
  return c;
}

}  // namespace

std::vector<FieldFaultCase> HospitalRecordCases() {
  return {TextVisitNumbersInTheIntegerKeyMode(), NullDatesInTheByDateMode(),
          OnUpdateTimesUnderTheGuidFill()};
}

}  // namespace tarko::sync::testing
