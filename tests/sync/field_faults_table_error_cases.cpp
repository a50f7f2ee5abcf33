// Tables in error: a table that cannot be synchronized is named, shown as in error at the
// datacenter, and never keeps the unit's other tables from being synchronized; the exit code
// says that not every table was.
#include <gtest/gtest.h>

#include "shell/agentd/exit_codes.h"
#include "sync/field_fault_case.h"

namespace tarko::sync::testing {
namespace {

RigTable DatedTable(const std::string& name) {
  return KeyedTable(name, "v VARCHAR(20), vdate DATE NULL");
}

void InsertRows(AgentCycleRig& rig, const std::string& table, int from, int to) {
  DumpSession db(rig.localServer(), rig.localDatabase());
  for (int id = from; id <= to; ++id)
    db.Exec("INSERT INTO " + table + " (id, v, vdate) VALUES (" + std::to_string(id) + ", 'r" +
            std::to_string(id) + "', '2026-01-0" + std::to_string(id % 9 + 1) + "')");
}

std::string StatusCell(AgentCycleRig& rig, const std::string& table, const std::string& column) {
  return Warehouse(rig).Value("SELECT " + column + " FROM etl_table_status WHERE table_name = '" +
                              table + "'");
}

void ExpectNamedOnStandardError(const CycleResult& r, const std::string& table) {
  EXPECT_NE(r.LinesWith("Tables not synchronized: ", 1), "") << r.Tail(20);
  EXPECT_NE(r.LinesWith(table + " : ", 1), "") << r.Tail(20);
}

FieldFaultCase WarehouseWithoutSummaryTables() {
  FieldFaultCase c;
  c.name = "WarehouseWithoutPatientOrOvstWritesEmptyCounts";
  c.tables = {DatedTable("ff_only")};
  c.options.summaryTables = false;
  c.arrange = [](AgentCycleRig& rig) {
    InsertRows(rig, "ff_only", 1, 2);
    Warehouse(rig).Exec("DROP TABLE IF EXISTS patient, ovst");
  };
  c.exitCode = shell::kExitOk;
  c.line = "Update ETL Status : Done.";
  c.check = [](AgentCycleRig& rig, const CycleResult&) {
    DumpSession dc(rig.datacenterServer(), "datacenter");
    const auto row = dc.Rows(
        "SELECT transfer_patient, transfer_visit, total_patient, last_full_sync_date IS NOT NULL "
        "FROM online_etl WHERE hospcode = " +
        dc.Quote(rig.unitCode()));
    ASSERT_EQ(row.size(), 1u);
    // Another test's `admin add-table patient` creates the table in every unit's warehouse; only
    // a count of a table still missing can be asked to be empty.
    DumpSession warehouse(rig.datacenterServer(), rig.warehouseDatabase());
    const auto missing = [&](const char* table) {
      return warehouse.Value(std::string("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                         "table_schema = DATABASE() AND table_name = '") +
                             table + "'") == "0";
    };
    if (missing("patient")) {
      EXPECT_EQ(row[0][0], "\\N");
    }
    if (missing("ovst")) {
      EXPECT_EQ(row[0][1], "\\N");
    }
    EXPECT_EQ(row[0][2], "0");
    EXPECT_EQ(row[0][3], "1");
    EXPECT_EQ(WarehouseCount(rig, "ff_only"), "2");
  };
  return c;
}

FieldFaultCase TableMissingAtHospital() {
  FieldFaultCase c;
  c.name = "TableMissingAtHospitalNeverStallsTheOthers";
  RigTable absent = DatedTable("ff_absent");
  absent.atHospital = false;
  c.tables = {absent, DatedTable("ff_good")};
  c.arrange = [](AgentCycleRig& rig) { InsertRows(rig, "ff_good", 1, 2); };
  c.exitCode = shell::kExitTablesFailed;
  c.line = "E Table ff_absent is not in the local database ";
  c.check = [](AgentCycleRig& rig, const CycleResult& first) {
    ExpectNamedOnStandardError(first, "ff_absent");
    EXPECT_EQ(WarehouseCount(rig, "ff_good"), "2");
    EXPECT_NE(StatusCell(rig, "ff_absent", "last_error"), "\\N");
    EXPECT_EQ(StatusCell(rig, "ff_good", "last_error"), "\\N");

    // The next cycle names it again and still sends the other table's new rows.
    InsertRows(rig, "ff_good", 3, 3);
    const CycleResult second = rig.RunCycle("second", std::chrono::seconds(60));
    EXPECT_EQ(second.exitCode, shell::kExitTablesFailed) << second.Tail(30);
    EXPECT_NE(second.LinesWith("E Table ff_absent is not in the local database ", 1), "");
    EXPECT_EQ(WarehouseCount(rig, "ff_good"), "3");

    const auto status = rig.AdminCommand({"status", rig.unitCode()});
    EXPECT_EQ(status.exitCode, 0) << status.errors;
    EXPECT_NE(status.output.find("Tables in error: 1"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("ERROR since "), std::string::npos) << status.output;
    EXPECT_EQ(status.output.find("Complete       : 100.0%"), std::string::npos) << status.output;
  };
  return c;
}

FieldFaultCase TableDroppedAtHospital() {
  FieldFaultCase c;
  c.name = "TableDroppedAtHospitalKeepsItsWarehouseCopy";
  c.tables = {DatedTable("ff_dropped"), DatedTable("ff_kept")};
  c.arrange = [](AgentCycleRig& rig) {
    InsertRows(rig, "ff_dropped", 1, 3);
    InsertRows(rig, "ff_kept", 1, 1);
    const CycleResult copied = rig.RunCycle("copy", std::chrono::seconds(60));
    ASSERT_EQ(copied.exitCode, 0) << copied.Tail(30);
    ASSERT_EQ(WarehouseCount(rig, "ff_dropped"), "3");
    Hospital(rig).Exec("DROP TABLE ff_dropped");
    InsertRows(rig, "ff_kept", 2, 2);
  };
  c.exitCode = shell::kExitTablesFailed;
  c.line = "E Table ff_dropped is not in the local database ";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    EXPECT_NE(
        r.LinesWith("Its warehouse copy dw_" + rig.unitCode() + ".ff_dropped is left as it is.", 1),
        "")
        << r.Tail(30);
    ExpectNamedOnStandardError(r, "ff_dropped");
    EXPECT_EQ(WarehouseCount(rig, "ff_dropped"), "3");
    EXPECT_EQ(WarehouseCount(rig, "ff_kept"), "2");
  };
  return c;
}

FieldFaultCase WarehouseCopyDropped() {
  FieldFaultCase c;
  c.name = "WarehouseCopyDroppedAtDatacenterIsGivenUpAtOnce";
  c.tables = {DatedTable("ff_nocopy"), DatedTable("ff_other")};
  c.arrange = [](AgentCycleRig& rig) {
    InsertRows(rig, "ff_nocopy", 1, 2);
    InsertRows(rig, "ff_other", 1, 2);
    Warehouse(rig).Exec("DROP TABLE ff_nocopy");
  };
  c.exitCode = shell::kExitTablesFailed;
  c.line = "E Table ff_nocopy has no warehouse copy ";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    ExpectNamedOnStandardError(r, "ff_nocopy");
    EXPECT_EQ(WarehouseCount(rig, "ff_other"), "2");
    EXPECT_NE(StatusCell(rig, "ff_nocopy", "last_error"), "\\N");
  };
  return c;
}

// The hospital's copy lost the by-date mode's date column: every attempt fails, and the table is
// given up for the cycle.
FieldFaultCase GivenUpTable() {
  FieldFaultCase c;
  c.name = "GivenUpTableIsNotCalledComplete";
  RigTable byDate = DatedTable("ff_gu");
  byDate.mode = 3;
  byDate.param2 = "vdate";
  byDate.param3 = "hospcode";
  byDate.createStatement =
      "CREATE TABLE ff_gu (id INT NOT NULL PRIMARY KEY, v VARCHAR(20), vdate DATE NULL, hospcode "
      "VARCHAR(10) NULL, wdx_guid VARCHAR(38) NULL)";
  c.tables = {byDate, DatedTable("ff_fine")};
  c.arrange = [](AgentCycleRig& rig) {
    InsertRows(rig, "ff_gu", 1, 2);
    InsertRows(rig, "ff_fine", 1, 2);
    Hospital(rig).Exec("ALTER TABLE ff_gu DROP vdate");
  };
  c.exitCode = shell::kExitTablesFailed;
  c.line = "E Table ff_gu given up for this cycle";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    ExpectNamedOnStandardError(r, "ff_gu");
    EXPECT_EQ(r.LinesWith("ff_gu:Completion percent is", 1), "") << r.Tail(30);
    EXPECT_NE(r.LinesWith("ff_gu:Not synchronized, completion not proven", 1), "") << r.Tail(30);
    EXPECT_NE(StatusCell(rig, "ff_gu", "last_error"), "\\N");
    EXPECT_EQ(StatusCell(rig, "ff_gu", "complete_percent"), "\\N");
    EXPECT_EQ(WarehouseCount(rig, "ff_fine"), "2");
  };
  return c;
}

}  // namespace

std::vector<FieldFaultCase> TableErrorCases() {
  return {WarehouseWithoutSummaryTables(), TableMissingAtHospital(), TableDroppedAtHospital(),
          WarehouseCopyDropped(), GivenUpTable()};
}

}  // namespace tarko::sync::testing
