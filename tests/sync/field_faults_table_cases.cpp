// Tables as the field holds them: a GUID column of another name, columns of several character
// sets, and names that are reserved words, as columns and as the key a mode takes. Each must be
// synchronized in one cycle like any other table.
#include <gtest/gtest.h>

#include "sync/field_fault_case.h"

namespace tarko::sync::testing {
namespace {

RigTable Table(const std::string& name, int mode, const std::string& columns,
               const std::string& guid = "wdx_guid") {
  RigTable t;
  t.name = name;
  t.mode = mode;
  t.param1 = guid;
  t.createStatement = "CREATE TABLE " + name + " (" + columns + ") DEFAULT CHARSET=tis620";
  return t;
}

// The by-hn mode: the unit's rows are told apart by the warehouse's hospcode column.
RigTable HnTable(const std::string& name, const std::string& columns) {
  RigTable t = Table(name, 4, columns);
  t.param2 = "hospcode";
  t.param3 = "5";
  return t;
}

RigTable Narrowing(RigTable t) {
  t.narrow = 2;
  return t;
}

// The same rows on every table of a case: `rows` gives the VALUES of row i.
void Fill(AgentCycleRig& rig, const std::vector<RigTable>& tables, const std::string& columns,
          const std::function<std::string(int)>& row, int count = 40) {
  DumpSession local(rig.localServer(), rig.localDatabase());
  for (const RigTable& t : tables) {
    std::string values;
    for (int i = 1; i <= count; ++i) values += (i > 1 ? "," : "") + ("(" + row(i) + ")");
    local.Exec("INSERT INTO " + t.name + " (" + columns + ") VALUES " + values);
  }
}

// Every table's warehouse copy holds the hospital's rows, byte for byte in every compared column
// (the table's own GUID column among them).
void ExpectCopiesEqual(AgentCycleRig& rig, const std::vector<RigTable>& tables) {
  DumpSession local(rig.localServer(), rig.localDatabase());
  DumpSession warehouse(rig.datacenterServer(), rig.warehouseDatabase());
  for (const RigTable& t : tables) {
    const auto columns = ComparedColumns(local, rig.localDatabase(), t.name, t.param1);
    const TableComparison c =
        CompareDumps(SortedDump(local, t.name, columns), SortedDump(warehouse, t.name, columns));
    EXPECT_TRUE(c.identical()) << c.Describe(t.name);
    EXPECT_GT(c.localRows, 0u) << t.name;
  }
}

// The run-status row has both status signatures: the remote one is an MD5 text.
void ExpectStatusSignatures(AgentCycleRig& rig, const std::string& table) {
  DumpSession warehouse(rig.datacenterServer(), rig.warehouseDatabase());
  const auto row = warehouse.Rows(
      "SELECT full_checksum_local, full_checksum_remote FROM etl_table_status WHERE table_name = " +
      warehouse.Quote(table));
  ASSERT_EQ(row.size(), 1u) << table;
  EXPECT_NE(row[0][0], "\\N") << table;
  EXPECT_EQ(row[0][1].size(), 32u) << table << ": " << row[0][1];
}

FieldFaultCase Case(const std::string& name, std::vector<RigTable> tables,
                    const std::string& columns, std::function<std::string(int)> row) {
  FieldFaultCase c;
  c.name = name;
  c.tables = tables;
  c.arrange = [tables, columns, row](AgentCycleRig& rig) { Fill(rig, tables, columns, row); };
  c.exitCode = 0;
  c.line = "Sync done : ";
  c.check = [tables](AgentCycleRig& rig, const CycleResult&) {
    ExpectCopiesEqual(rig, tables);
    for (const RigTable& t : tables) ExpectStatusSignatures(rig, t.name);
  };
  return c;
}

// The GUID column is the one param1 names: the status signature used to order the warehouse
// rows by "wdx_guid", which the warehouse refused, and the table's step waited.
FieldFaultCase GuidColumnOfAnotherName() {
  const std::string columns = "id INT NOT NULL PRIMARY KEY, v VARCHAR(20) NULL, hos_guid CHAR(38)";
  return Case("GuidColumnOfAnotherName",
              {Table("ff_own_guid", 2, columns, "hos_guid"),
               Narrowing(Table("ff_own_guid_n", 2, columns, "hos_guid")),
               Table("ff_own_guid_full", 1, columns, "hos_guid")},
              "id, v, hos_guid", [](int i) {
                // Missing GUIDs are the agent's to fill.
                return std::to_string(i) + ", 'v" + std::to_string(i) + "', " +
                       (i % 3 == 0 ? "NULL"
                                   : "'{00000000-0000-4000-8000-0000000000" +
                                         std::to_string(10 + i) + "}'");
              });
}

// A latin1, a TIS-620 and a UTF-8 column in one table: the row text used to join them with a
// plain separator, which the server refused ("Illegal mix of collations for operation
// 'concat_ws'"). The values are those a TIS-620 session carries.
FieldFaultCase ColumnsOfSeveralCharacterSets() {
  const std::string kinds =
      "hn INT NULL, a VARCHAR(20) CHARACTER SET latin1 NULL, "
      "b VARCHAR(20) CHARACTER SET tis620 NULL, c VARCHAR(40) CHARACTER SET utf8mb4 NULL, "
      "wdx_guid VARCHAR(38) NULL";
  return Case("ColumnsOfSeveralCharacterSets",
              {Table("ff_charsets", 2, "id INT NOT NULL PRIMARY KEY, " + kinds),
               Narrowing(Table("ff_charsets_n", 2, "id INT NOT NULL PRIMARY KEY, " + kinds)),
               Table("ff_charsets_full", 1, "id INT NOT NULL PRIMARY KEY, " + kinds),
               HnTable("ff_charsets_hn", "id INT NOT NULL PRIMARY KEY, " + kinds)},
              "id, hn, a, b, c", [](int i) {
                const std::string n = std::to_string(i);
                // Thai as TIS-620 bytes and as UTF-8 bytes.
                return n + ", " + std::to_string(100 + i) + ", " +
                       (i % 4 == 0 ? "NULL" : "_latin1 'name " + n + "'") + ", " +
                       (i % 5 == 0 ? "NULL" : "_tis620 X'CAC7D1CAB4D5'") + ", " +
                       (i % 6 == 0 ? "NULL" : "_utf8mb4 X'E0B8AAE0B8A7E0B8B1E0B8AAE0B894E0B8B5'");
              });
}

// Reserved words as column names and as the key the split and by-hn modes take.
FieldFaultCase ReservedWordNames() {
  return Case(
      "ReservedWordColumnAndKeyNames",
      {Table("ff_words", 2,
             "`desc` INT NOT NULL PRIMARY KEY, `group` VARCHAR(20) NULL, `order` DATE NULL, "
             "wdx_guid VARCHAR(38) NULL"),
       Narrowing(Table("ff_words_n", 2,
                       "`desc` INT NOT NULL PRIMARY KEY, `group` VARCHAR(20) NULL, `order` DATE "
                       "NULL, wdx_guid VARCHAR(38) NULL")),
       Table("ff_words_full", 1,
             "`desc` INT NOT NULL PRIMARY KEY, `group` VARCHAR(20) NULL, `order` DATE NULL, "
             "wdx_guid VARCHAR(38) NULL")},
      "`desc`, `group`, `order`", [](int i) {
        const std::string n = std::to_string(i);
        return n + ", " + (i % 4 == 0 ? "NULL" : "'g" + n + "'") + ", " +
               (i % 5 == 0 ? "NULL" : "DATE_ADD('2026-01-01', INTERVAL " + n + " DAY)");
      });
}

FieldFaultCase ReservedWordHnKey() {
  return Case("ReservedWordKeyOfTheHnMode",
              {HnTable("ff_words_hn",
                       "`group` INT NOT NULL PRIMARY KEY, hn INT NULL, `desc` VARCHAR(20) NULL, "
                       "wdx_guid VARCHAR(38) NULL"),
               Narrowing(HnTable("ff_words_hn_n",
                                 "`group` INT NOT NULL PRIMARY KEY, hn INT NULL, `desc` "
                                 "VARCHAR(20) NULL, wdx_guid VARCHAR(38) NULL"))},
              "`group`, hn, `desc`", [](int i) {
                const std::string n = std::to_string(i);
                return n + ", " + std::to_string(100 + i) + ", " +
                       (i % 4 == 0 ? "NULL" : "'d" + n + "'");
              });
}

}  // namespace

std::vector<FieldFaultCase> TableFaultCases() {
  return {GuidColumnOfAnotherName(), ColumnsOfSeveralCharacterSets(), ReservedWordNames(),
          ReservedWordHnKey()};
}

}  // namespace tarko::sync::testing
