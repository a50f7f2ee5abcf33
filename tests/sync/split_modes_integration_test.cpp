// The two split modes end to end: a local table and its warehouse copy behind the real gateway,
// brought together by one call of the mode and compared by sorted dumps of both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/failure_class.h"
#include "sync/range_signatures.h"
#include "sync/sync_table_fixture.h"

namespace tarko::sync::testing {
namespace {

class SplitModesIntegration : public SyncTableFixture {
 protected:
  // A GUID whose 32 digits read as `value`, so the surrogate key of its row is that decimal.
  static std::string GuidOf(unsigned long long value) {
    char text[40];
    std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012llX}", value);
    return text;
  }
};

const char* const kIntDdl =
    "CREATE TABLE sm_int (id INT NOT NULL PRIMARY KEY, wdx_guid VARCHAR(38) NULL, "
    "name VARCHAR(40) NULL, amount DECIMAL(10,2) NULL, note TEXT NULL) DEFAULT CHARSET=tis620";
const char* const kIntColumns = "id, wdx_guid, name, amount, note";

// Local rows 1..1200 (every id but the multiples of 7); the warehouse copy has some of them
// changed, some missing, rows whose keys are not local inside the span, and rows outside it.
TEST_F(SplitModesIntegration, IntegerKeyConverges) {
  CreateTable("sm_int", kIntDdl);
  Local(
      "INSERT INTO sm_int (id, wdx_guid, name, amount, note) SELECT seq, NULL, "
      "concat('n', seq), seq / 4, if(seq % 5 = 0, NULL, '\xca\xc7\xd1\xca') FROM seq_1_to_1200 "
      "WHERE seq % 7 <> 0");
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  ASSERT_EQ(LocalDump("sm_int", kIntColumns), WarehouseDump("sm_int", kIntColumns));
  EXPECT_EQ(WarehouseValue("select count(distinct hospcode) from sm_int"), "1");

  Warehouse("UPDATE sm_int SET name = 'changed' WHERE id IN (3, 600, 1199)");
  Warehouse("DELETE FROM sm_int WHERE id IN (10, 11, 900)");
  Warehouse(
      "INSERT INTO sm_int (id, name) VALUES (14, 'not local'), (700, 'not local'), "
      "(-5, 'below'), (0, 'below'), (5000, 'above')");
  Local("UPDATE sm_int SET amount = NULL, note = 'x' WHERE id = 1");
  status_.Clear();
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  EXPECT_EQ(LocalDump("sm_int", kIntColumns), WarehouseDump("sm_int", kIntColumns));
  EXPECT_TRUE(StatusHas("Current Split count : 8 Row size : "));
  EXPECT_TRUE(StatusHas("Update delete changes : "));

  status_.Clear();
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  EXPECT_TRUE(StatusHas("Table sm_int check sum match skip"));
  EXPECT_FALSE(StatusHas("Current Split count"));
}

// A narrowing table of this mode reads itself once per server: the pass is the identity check
// and the first level, and the state it proves at the end (the pass's sums with the sent rows
// exchanged) is what a whole-table check then reads, line for line.
TEST_F(SplitModesIntegration, IntegerKeyNarrowingProvesWhatAWholeCheckReads) {
  CreateTable("sm_int", kIntDdl);
  Local(
      "INSERT INTO sm_int (id, wdx_guid, name, amount, note) SELECT seq, "
      "concat('{', upper(uuid()), '}'), concat('n', seq), seq / 4, "
      "if(seq % 5 = 0, NULL, '\xca\xc7\xd1\xca') FROM seq_1_to_3000 WHERE seq % 7 <> 0");
  thread_->FNarrowMaxRows = 2;
  const auto checksumLines = [&](const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& t : texts)
      if (t.find(" Checksum = ") != std::string::npos ||
          t.find("recordcount = ") != std::string::npos)
        lines.push_back(t);
    return lines;
  };
  std::vector<std::string> modeTexts;
  const auto runAndCompare = [&](const char* round) {
    status_.Clear();
    thread_->FModeIdentity.reset();
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
    modeTexts = StatusTexts();
    EXPECT_EQ(LocalDump("sm_int", kIntColumns), WarehouseDump("sm_int", kIntColumns)) << round;
    ASSERT_TRUE(thread_->FModeIdentity.has_value()) << round;
    const TTarkoDWSyncThread::ModeIdentity proven = *thread_->FModeIdentity;
    status_.Clear();
    thread_->TableIsIdenticalFrom("sm_int", "wdx_guid", proven.columns,
                                  {proven.local.rows, proven.local.Text()},
                                  {proven.remote.rows, proven.remote.Text()});
    const std::vector<std::string> provenLines = checksumLines(StatusTexts());
    status_.Clear();
    EXPECT_TRUE(thread_->TableIsIdentical("sm_int", "wdx_guid")) << round;
    EXPECT_EQ(provenLines, checksumLines(StatusTexts())) << round;
  };
  // A first copy: every cell goes whole, and the outcome is left to the whole-table check.
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  EXPECT_EQ(LocalDump("sm_int", kIntColumns), WarehouseDump("sm_int", kIntColumns));
  EXPECT_FALSE(thread_->FModeIdentity.has_value());

  Warehouse("UPDATE sm_int SET name = 'changed' WHERE id IN (3, 600, 2999)");
  Warehouse("UPDATE sm_int SET wdx_guid = '{0}' WHERE id = 1500");  // only the outcome's column
  Warehouse("DELETE FROM sm_int WHERE id IN (1, 11, 900, 901, 902)");
  Warehouse(
      "INSERT INTO sm_int (id, name) VALUES (14, 'not local'), (700, 'not local'), "
      "(-5, 'below'), (0, 'below'), (5000, 'above')");
  Local("UPDATE sm_int SET amount = NULL, note = 'x' WHERE id = 2");
  Local("DELETE FROM sm_int WHERE id = 2998");
  // A GUID written bare: braced by the mode, after which the pass is read again.
  Local("UPDATE sm_int SET wdx_guid = lower(substr(wdx_guid, 2, 36)) WHERE id = 1000");
  runAndCompare("spread changes");
  EXPECT_EQ(LocalValue("select wdx_guid = upper(wdx_guid) and wdx_guid like '{%}' from sm_int "
                       "where id = 1000"),
            "1");
  const auto has = [&](const std::string& text) {
    return std::any_of(modeTexts.begin(), modeTexts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(
      has("Narrow sm_int level 1 : 13 sub-ranges compared, "));  // 256 keys a cell over -5..5000
  EXPECT_TRUE(has("Narrow sm_int level 2 : "));  // cells of 256 keys halved toward 2 rows
  EXPECT_FALSE(has("Current Split count"));      // no key scan

  status_.Clear();
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  EXPECT_TRUE(StatusHas("Table sm_int check sum match skip"));
  EXPECT_FALSE(StatusHas("Narrow sm_int level"));
}

// A table no bigger than the row limit is one range; an empty local table empties the copy.
TEST_F(SplitModesIntegration, SmallAndEmptyTables) {
  CreateTable("sm_int", kIntDdl);
  Local("INSERT INTO sm_int (id, name) SELECT seq, 'a' FROM seq_1_to_40");
  Warehouse("INSERT INTO sm_int (id, name) VALUES (3, 'b'), (77, 'gone')");
  // A row limit of 1 would split forever; it counts as 50.
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 1);
  EXPECT_EQ(LocalDump("sm_int", kIntColumns), WarehouseDump("sm_int", kIntColumns));
  EXPECT_FALSE(StatusHas("Current Split count"));

  Local("DELETE FROM sm_int");
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  EXPECT_EQ(WarehouseValue("select count(*) from sm_int"), "0");
}

// "vn" keys of type varchar stay in the integer mode, quoted. Values that are not whole numbers
// above 0 stay at the hospital untouched and are not sent, also those the server reads as a
// number inside a range ("...453.5", "...100x"); their warehouse rows go.
TEST_F(SplitModesIntegration, VarcharVisitNumbers) {
  CreateTable("sm_vn",
              "CREATE TABLE sm_vn (vn VARCHAR(16) NOT NULL PRIMARY KEY, "
              "wdx_guid VARCHAR(38) NULL, hn VARCHAR(9) NULL) DEFAULT CHARSET=tis620");
  Local("INSERT INTO sm_vn (vn, hn) SELECT 650101000000 + seq * 3, seq FROM seq_1_to_300");
  Local(
      "INSERT INTO sm_vn (vn, hn) VALUES ('0', 'zero'), ('-4', 'neg'), ('abc', 'text'), "
      "('650101000453.5', 'fraction'), ('650101000100x', 'suffix'), ('V650101000007', 'v')");
  Warehouse(
      "INSERT INTO sm_vn (vn, hn) VALUES ('650101000453.5', 'fraction'), "
      "('650101000004', 'not local'), ('1', 'below'), ('999999999999', 'above'), "
      "('650101000200y', 'suffix')");
  const std::string refused = "hn in ('zero','neg','text','fraction','suffix','v')";
  const auto before = LocalDump("sm_vn", "vn, hn");
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_vn", "wdx_guid", 60);
  EXPECT_EQ(LocalDump("sm_vn", "vn, hn"), before);
  EXPECT_EQ(LocalValue("select count(*) from sm_vn"), "306");
  EXPECT_EQ(WarehouseValue("select count(*) from sm_vn where " + refused), "0");
  EXPECT_EQ(LocalDump("sm_vn where not (" + refused + ")", "vn, wdx_guid, hn"),
            WarehouseDump("sm_vn", "vn, wdx_guid, hn"));
  EXPECT_TRUE(StatusHas("Current Split count"));
  EXPECT_TRUE(StatusHas("Table sm_vn : 6 row(s) not sent : their key vn is not a whole number"));
}

// The servers' test of a whole-number text above 0 takes the texts the key list takes, so a "vn"
// range holds no row the key list would refuse. (Digits beyond 64 bits pass the text test, but
// compare above every range's upper bound.)
TEST_F(SplitModesIntegration, WholeNumberTextsAreTheSameForTheServer) {
  for (const char* text : {" 12 ", "+7", "-3", "-0", "0", "12.5", "", "1e3", "12abc",
                           "V650101000001", "12\n", "0012", "1 2", " ", "+", "\t5"}) {
    int64_t value = 0;
    const std::string literal = dataaccess::EngineStringLiteral(text);
    EXPECT_EQ(
        LocalValue("select " + WholeNumberTextCondition(literal) + " and " + literal + " > 0"),
        ParseWholeNumber(text, value) && value > 0 ? "1" : "0")
        << "'" << text << "'";
  }
}

// Keys that are not one integer column go to the GUID-ext mode: the surrogate column appears on
// both sides, GUIDs are repaired, and the copy converges.
TEST_F(SplitModesIntegration, BigintAndCompositeKeysUseTheGuidExtMode) {
  const struct {
    const char* table;
    const char* ddl;
  } tables[] = {
      {"sm_big",
       "CREATE TABLE sm_big (id BIGINT NOT NULL PRIMARY KEY, wdx_guid VARCHAR(38) NULL, "
       "v VARCHAR(20) NULL) DEFAULT CHARSET=tis620"},
      {"sm_two",
       "CREATE TABLE sm_two (a INT NOT NULL, b INT NOT NULL, wdx_guid VARCHAR(38) NULL, "
       "v VARCHAR(20) NULL, PRIMARY KEY (a, b)) DEFAULT CHARSET=tis620"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    CreateTable(t.table, t.ddl);
    const std::string first = std::string(t.table) == "sm_big" ? "id" : "a, b";
    const std::string values = std::string(t.table) == "sm_big" ? "seq" : "seq, seq % 3";
    Local("INSERT INTO " + std::string(t.table) + " (" + first + ", wdx_guid, v) SELECT " + values +
          ", concat('{', upper(uuid()), '}'), concat('v', seq) FROM seq_1_to_260");
    // Two rows share a GUID, one GUID is bare, one is missing.
    Local("UPDATE " + std::string(t.table) +
          " SET wdx_guid = '{11111111-2222-3333-4444-555555555555}' WHERE v IN ('v1', 'v2')");
    Local("UPDATE " + std::string(t.table) +
          " SET wdx_guid = lower(substr(wdx_guid, 2, 36)) WHERE v = 'v3'");
    Local("UPDATE " + std::string(t.table) + " SET wdx_guid = NULL WHERE v = 'v4'");
    // A bare value that, once braced, is another row's GUID: braced before the duplicate test,
    // so the test sees and repairs the pair.
    Local("UPDATE " + std::string(t.table) +
          " SET wdx_guid = '{ABCDEF01-2222-3333-4444-555555555555}' WHERE v = 'v5'");
    Local("UPDATE " + std::string(t.table) +
          " SET wdx_guid = 'abcdef01-2222-3333-4444-555555555555' WHERE v = 'v6'");
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(t.table, "wdx_guid", 200);
    EXPECT_TRUE(StatusHas("md5 wdx_guid_ext mode ver 1 : wdx_guid/200"));
    EXPECT_TRUE(StatusHas("Fix wdx_guid : {11111111-2222-3333-4444-555555555555}"));
    EXPECT_TRUE(StatusHas("Fix wdx_guid : {ABCDEF01-2222-3333-4444-555555555555}"));
    EXPECT_EQ(LocalValue("select count(distinct wdx_guid) from " + std::string(t.table)), "260");
    EXPECT_EQ(LocalValue("select count(*) from " + std::string(t.table) +
                         " where wdx_guid not like '{%}' or length(wdx_guid) <> 38"),
              "0");
    const std::string columns = first + ", wdx_guid, v, wdx_guid_ext";
    EXPECT_EQ(LocalDump(t.table, columns), WarehouseDump(t.table, columns));
    status_.Clear();
  }
}

// A GUID the agent renews or repairs is a change of that row alone: every split path carries it
// to the warehouse (other tables link to rows by GUID) and then skips the converged table.
TEST_F(SplitModesIntegration, ARowWhoseGuidAloneChangedIsSent) {
  const struct {
    const char* table;
    const char* ddl;
    int narrowMaxRows;
  } cases[] = {
      {"sm_guid_ranges",
       "CREATE TABLE sm_guid_ranges (id INT NOT NULL PRIMARY KEY, wdx_guid VARCHAR(38) NULL, "
       "v VARCHAR(20) NULL) DEFAULT CHARSET=tis620",
       0},
      {"sm_guid_narrow",
       "CREATE TABLE sm_guid_narrow (id INT NOT NULL PRIMARY KEY, wdx_guid VARCHAR(38) NULL, "
       "v VARCHAR(20) NULL) DEFAULT CHARSET=tis620",
       2},
      {"sm_guid_two",
       "CREATE TABLE sm_guid_two (id INT NOT NULL, b INT NOT NULL, wdx_guid VARCHAR(38) NULL, "
       "v VARCHAR(20) NULL, PRIMARY KEY (id, b)) DEFAULT CHARSET=tis620",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    const bool two = table == "sm_guid_two";
    CreateTable(table, c.ddl);
    Local("INSERT INTO " + table + " (id, " + (two ? "b, " : "") + "wdx_guid, v) SELECT seq, " +
          (two ? "seq % 3, " : "") + "concat('{', upper(uuid()), '}'), concat('v', seq) " +
          "FROM seq_1_to_600");
    thread_->FNarrowMaxRows = c.narrowMaxRows;
    const std::string columns = std::string("id, ") + (two ? "b, " : "") + "wdx_guid, v";
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(table, "wdx_guid", 200);
    ASSERT_EQ(LocalDump(table, columns), WarehouseDump(table, columns));

    Local("UPDATE " + table +
          " SET wdx_guid = concat('{', upper(uuid()), '}') WHERE id IN (7, 450)");
    status_.Clear();
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(table, "wdx_guid", 200);
    EXPECT_EQ(LocalDump(table, columns), WarehouseDump(table, columns));
    status_.Clear();
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(table, "wdx_guid", 200);
    EXPECT_TRUE(StatusHas("check sum match skip"));
  }
}

// Surrogate keys where many keys have another key as a prefix ("1234" and "12345"): in text
// order the prefixed keys sort between a range's upper bound and the next integer, and must
// still belong to a range. Warehouse rows without a surrogate key, and rows outside the local
// span, are deleted.
TEST_F(SplitModesIntegration, GuidExtRangesLeaveNoKeyOut) {
  CreateTable("sm_ext",
              "CREATE TABLE sm_ext (wdx_guid VARCHAR(38) NOT NULL, v INT NULL) "
              "DEFAULT CHARSET=tis620");
  std::string rows;
  for (unsigned long long n = 1000; n < 1100; ++n) {
    for (unsigned long long key : {n, n * 10 + 5}) {
      if (!rows.empty()) rows += ",";
      rows += "('" + GuidOf(key) + "', " + std::to_string(key) + ")";
    }
  }
  Local("INSERT INTO sm_ext (wdx_guid, v) VALUES " + rows);
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1("sm_ext", "wdx_guid", 50);
  ASSERT_EQ(LocalValue("select wdx_guid_ext from sm_ext where v = 1000"), "1000");
  EXPECT_EQ(LocalDump("sm_ext", "wdx_guid, v, wdx_guid_ext"),
            WarehouseDump("sm_ext", "wdx_guid, v, wdx_guid_ext"));

  Warehouse("DELETE FROM sm_ext WHERE v % 10 = 5");
  Warehouse(
      "INSERT INTO sm_ext (wdx_guid, v, wdx_guid_ext) VALUES ('x', 1, NULL), "
      "('y', 2, ''), ('z', 3, '0999'), ('w', 4, '9')");
  status_.Clear();
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1("sm_ext", "wdx_guid", 50);
  EXPECT_TRUE(StatusHas("Current Split count"));
  EXPECT_EQ(LocalDump("sm_ext", "wdx_guid, v, wdx_guid_ext"),
            WarehouseDump("sm_ext", "wdx_guid, v, wdx_guid_ext"));
}

// In the GUID-ext mode rows are matched by surrogate key while the warehouse locates them by
// the table's own key. A key freed by a delete or by a row whose key moved, and taken by a new
// row or another moved row, must not take that row with it when the old one is deleted or
// edited; with and without narrowing.
TEST_F(SplitModesIntegration, GuidExtKeepsARowThatTookAGoneRowsKey) {
  for (const int narrow : {0, 2}) {
    SCOPED_TRACE("narrowing limit " + std::to_string(narrow));
    CreateTable("sm_reuse",
                "CREATE TABLE sm_reuse (id BIGINT NOT NULL PRIMARY KEY, wdx_guid VARCHAR(38) NULL, "
                "v VARCHAR(20) NULL) DEFAULT CHARSET=tis620");
    Local(
        "INSERT INTO sm_reuse (id, wdx_guid, v) SELECT seq, concat('{', upper(uuid()), '}'), "
        "concat('v', seq) FROM seq_1_to_40");
    thread_->FNarrowMaxRows = narrow;
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1("sm_reuse", "wdx_guid", 200);
    Local("DELETE FROM sm_reuse WHERE id IN (1, 20, 40)");
    Local(
        "INSERT INTO sm_reuse (id, wdx_guid, v) VALUES (1, concat('{', upper(uuid()), '}'), "
        "'new 1'), "
        "(40, concat('{', upper(uuid()), '}'), 'new 40')");
    Local("UPDATE sm_reuse SET id = 20, v = 'moved' WHERE id = 21");
    // A row moves up and a new row takes its old key: the new row comes first in key order.
    Local("UPDATE sm_reuse SET id = 45, v = 'moved up' WHERE id = 7");
    Local(
        "INSERT INTO sm_reuse (id, wdx_guid, v) VALUES (7, concat('{', upper(uuid()), '}'), "
        "'took 7')");
    thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1("sm_reuse", "wdx_guid", 200);
    const std::string columns = "id, wdx_guid, v, wdx_guid_ext";
    EXPECT_EQ(LocalDump("sm_reuse", columns), WarehouseDump("sm_reuse", columns));
  }
  thread_->FNarrowMaxRows = 0;
}

// The grouped query gives every range the signature a query of that range alone gives.
TEST_F(SplitModesIntegration, GroupedSignaturesEqualOneQueryPerRange) {
  CreateTable("sm_sig",
              "CREATE TABLE sm_sig (id INT NOT NULL PRIMARY KEY, vn VARCHAR(16), "
              "ext VARCHAR(64), v VARCHAR(20), d DATE) DEFAULT CHARSET=tis620");
  Local(
      "INSERT INTO sm_sig SELECT seq * 3, 650101000000 + seq * 7, concat(seq % 97, seq), "
      "if(seq % 4 = 0, NULL, concat('v', seq)), date('2020-01-01') + interval seq day "
      "FROM seq_1_to_900");
  const struct {
    SplitKey key;
    bool text;
  } keys[] = {{{"id", SplitKeyKind::Integer}, false},
              {{"vn", SplitKeyKind::NumericText}, false},
              {{"ext", SplitKeyKind::Text}, true}};
  for (const auto& [key, text] : keys) {
    SCOPED_TRACE(key.column);
    const DataPacket scan =
        *thread_->OpenLocalData("select " + key.column + " from sm_sig order by " + key.column);
    IntegerKeys numbers;
    TextKeys texts;
    for (size_t r = 0; r < scan.rowCount(); ++r) {
      const std::string k = packet::ValueToText(scan.value(r, 0));
      text ? texts.Add(k) : numbers.keys.push_back(std::stoll(k));
    }
    const std::vector<KeyRange> ranges =
        text ? SplitKeyRanges(texts, 60) : SplitKeyRanges(numbers, 60);
    ASSERT_GE(ranges.size(), 16u);
    const std::string columns = key.column + ",v,d";
    const std::vector<std::string> grouped = RangeSignatures(
        *thread_->OpenLocalData(RangeSignaturesSql("sm_sig", columns, key, ranges)), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      std::string alone;
      thread_->GetLocalTableChecksum("sm_sig", columns, alone, RangeCondition(key, ranges[i]));
      EXPECT_EQ(grouped[i], alone) << ranges[i].Text();
      EXPECT_FALSE(alone.empty()) << ranges[i].Text();
    }
  }
}

// A range whose rows have no key the key list may carry (none left locally, or keys of 0 and
// below) still loses the warehouse rows that are not local; no statement has an empty "in ()".
TEST_F(SplitModesIntegration, RangesWithoutListedKeysEmptyTheirWarehouseRows) {
  CreateTable("sm_int", kIntDdl);
  Local("INSERT INTO sm_int (id, name) VALUES (-3, 'a'), (0, 'b'), (50, 'c')");
  Warehouse("INSERT INTO sm_int (id, name) VALUES (-3, 'old'), (-1, 'gone'), (150, 'gone')");
  SplitTable table{"sm_int", "id,name", {"id", SplitKeyKind::Integer}, {}, false};
  table.keyAccepted = [](const std::string& key) { return std::stoll(key) > 0; };
  thread_->TransferSplitRange(table, {"-5", "0"}, 0, 2);
  thread_->TransferSplitRange(table, {"100", "200"}, 1, 2);
  EXPECT_EQ(WarehouseValue("select count(*) from sm_int"), "0");
  EXPECT_EQ(LocalValue("select count(*) from sm_int"), "3");
}

// A thread asked to stop gets no answers from its local reads; a count it did not get is not an
// empty table, so neither mode empties or trims the warehouse copy.
TEST_F(SplitModesIntegration, StopRequestLeavesTheCopyAlone) {
  CreateTable("sm_int", kIntDdl);
  Local("INSERT INTO sm_int (id, name) SELECT seq, 'a' FROM seq_1_to_300");
  Warehouse("INSERT INTO sm_int (id, name) SELECT seq, 'b' FROM seq_1_to_300");
  thread_->Terminate();
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1("sm_int", "wdx_guid", 200);
  thread_->SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1("sm_int", "wdx_guid", 200);
  EXPECT_EQ(WarehouseValue("select count(*) from sm_int"), "300");
}

// A range's local read the server refuses is not tried again (one that gets no answer would be,
// with pauses, a bounded number of times).
TEST_F(SplitModesIntegration, RefusedLocalReadIsNotRepeated) {
  CreateTable("sm_int", kIntDdl);
  Local("DROP TABLE sm_int");
  const SplitTable table{"sm_int", "id", {"id", SplitKeyKind::Integer}, {}, false};
  const auto errorLines = [&] {
    int n = 0;
    for (const auto& text : StatusTexts()) n += text.find("Error : ") != std::string::npos;
    return n;
  };
  // The table is gone: the server's answer, raised at once (a lost connection would be retried).
  EXPECT_THROW(thread_->TransferSplitRange(table, {"1", "9"}, 0, 1), AnsweredError);
  EXPECT_EQ(errorLines(), 0);
}

}  // namespace
}  // namespace tarko::sync::testing
