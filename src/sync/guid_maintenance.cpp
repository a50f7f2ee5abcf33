// GUID columns of the local tables: renewal of flagged tables, the per-table check that every row
// has a unique braced GUID, and the link columns filled in just before a row goes to the
// warehouse. Statements that change structure, and the row-by-row renewal, run on the thread's
// connection directly, outside the load gate.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "common/ascii_text.h"
#include "common/diagnostic_log.h"
#include "common/guid_text.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_text_sql.h"
#include "sync/hospital_writes.h"
#include "sync/sql_value_literal.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using dataaccess::QuoteIdentifier;

// RenewTableGUIDs renews a table of 99,999 rows and skips one of 100,000.
constexpr int64_t kRenewGuidRowLimit = 100000;
constexpr int kForcedRenewalReportEvery = 1000;
const std::string kErrorRule(53, '-');

std::string TextOf(const Value& v) {
  return packet::ValueToText(v);
}

// True when `field` has a row in the describe result and, if `keys` is not empty, when its Key is
// one of them. Names are compared exactly, case included. Without a Key column the key counts as
// empty text.
bool DescribeHasField(const DataPacket& describe, const std::string& field,
                      std::initializer_list<std::string_view> keys) {
  const int fieldAt = describe.fieldIndex("Field");
  const int keyAt = describe.fieldIndex("Key");
  if (fieldAt < 0) return false;
  for (size_t r = 0; r < describe.rowCount(); ++r) {
    if (TextOf(describe.value(r, static_cast<size_t>(fieldAt))) != field) continue;
    if (keys.size() == 0) return true;
    const std::string key = keyAt < 0 ? "" : TextOf(describe.value(r, static_cast<size_t>(keyAt)));
    for (std::string_view k : keys)
      if (key == k) return true;
  }
  return false;
}

// Accepts "-12" and "007"; refuses "", "-", "+5" and "1.5". The size of the number is not limited.
bool IsWholeNumber(const std::string& text) {
  size_t i = text.starts_with('-') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

std::string FieldText(packet::ClientDataSet& row, std::string_view name) {
  return row.fieldByName(name).asString();
}

}  // namespace

// Takes 13 characters, or 17 as in "1-2345-67890-12-3", which becomes "1234567890123". Any other
// length gives empty text. Digits are not checked, and a 17-character text without exactly four
// dashes does not come out at 13, so the caller tests the length again.
std::string TTarkoDWSyncThread::StripDashes(const std::string& Text) {
  if (Text.size() != 17 && Text.size() != 13) return {};
  std::string out;
  for (char c : Text)
    if (c != '-') out += c;
  return out;
}

void TTarkoDWSyncThread::RenewTableGUIDs() {
  packet::ClientDataSet& list = FDWTableSyncListCDS;
  if (!list.active()) return;
  // Moves the list's own cursor and leaves it at the end, so a caller cannot count on the row it
  // was on.
  for (list.first(); !list.eof(); list.next()) {
    const std::string table = FieldText(list, "dw_table_sync_name");
    const bool present = std::any_of(FWardexTableList.begin(), FWardexTableList.end(),
                                     [&](const std::string& t) { return EqualsNoCase(t, table); });
    if (!present || FieldText(list, "clean_guid") != "Y") continue;
    // Counted before the update because the statement below has no limit of its own and rewrites
    // the whole table at once.
    if (ValueToInt64(GetLocalValue("select count(*) as cc from " + QuoteIdentifier(table))) >=
        kRenewGuidRowLimit)
      continue;
    const std::string guid = FieldText(list, "param1");
    ShowStatus("I", "Update new guid value on " + table + ".wdx_guid");
    // The empty condition covers every row, also those that already have a GUID. The column is the
    // one named in param1.
    ShowHospitalWrite(
        "Renewed",
        WriteHospitalRows(FillGuidsSql(table, guid, {}, KeepOnUpdateColumns(table)), false),
        "GUID value(s)", table);
  }
}

// Reads the row the list's cursor stands on. The GUID check uses the result only in its log lines,
// so a list that is closed, empty or lacks the column just falls back to the caller's name.
std::string TTarkoDWSyncThread::CurrentSyncListTableName(const std::string& fallback) {
  try {
    if (FDWTableSyncListCDS.active() && FDWTableSyncListCDS.recordCount() > 0)
      return FieldText(FDWTableSyncListCDS, "dw_table_sync_name");
  } catch (const std::exception&) {
    // a list without that column: name the table as the caller did
  }
  return fallback;
}

// Repairs grow in cost: missing values are filled, duplicates are renewed value by value, then the
// whole table in one statement, then row by row. Each of the last two steps runs only if a fresh
// scan still finds a duplicate. The column and its index come first, since the later statements
// name the column and search by it.
void TTarkoDWSyncThread::CheckTableGUIDData(const std::string& TableName,
                                            const std::string& GuidField) {
  const std::string& t = TableName;
  const std::string& g = GuidField;
  const std::string listName = CurrentSyncListTableName(TableName);
  // Cleared at the start, so that a check that throws before its scan cannot leave an earlier
  // count to be taken for this one.
  FGuidCheckRowCount.reset();
  LogStatus("I", "Checking GUID data " + listName);

  EnsureLocalConnection();
  const std::string quoted = QuoteIdentifier(t);
  const std::string column = QuoteIdentifier(g);
  // char(38) holds the 36 characters of a GUID and its two braces. A failed alter is logged and
  // the check goes on; the status line appears only when the column was really added.
  if (!DescribeHasField(MyConnection_->Query("describe " + quoted), g, {}) &&
      IgnoreLocalError("alter table " + quoted + " add " + column + " char(38) "))
    ShowStatus("I", "Added the GUID column " + g + " to " + t);
  // Described afresh, because the column may have been added a moment ago and the first result
  // would not show it.
  if (!DescribeHasField(MyConnection_->Query("describe " + quoted), g, {"MUL", "PRI"})) {
    LogStatus("I", "Create index  " + g + " on " + t);
    if (IgnoreLocalError("create index " + QuoteIdentifier("ix_" + g) + " on " + quoted + " ( " +
                         column + " ) "))
      ShowStatus("I", "Added the index ix_" + g + " to " + t);
  }

  // The ON UPDATE columns are read only when a row is to change.
  std::optional<std::string> keepColumns;
  const auto keep = [&]() -> const std::string& {
    if (!keepColumns) keepColumns = KeepOnUpdateColumns(t);
    return *keepColumns;
  };
  const std::string empty = MissingGuidCondition(g);
  // Counting first spares a table without gaps the read of its ON UPDATE columns and an update
  // that would change nothing.
  if (ValueToInt64(GetLocalValue("select count(*) as cc from " + quoted + " where " + empty)) > 0) {
    ShowHospitalWrite("Filled", WriteHospitalRows(FillGuidsSql(t, g, empty, keep()), false),
                      "GUID value(s)", t);
    // The filled values have their braces already; this brings bare values that were in the table
    // before into the same form.
    ShowHospitalWrite("Braced", BraceBareLocalGuids(t, g), "GUID value(s)", t);
  }

  // Besides listing the duplicates, this scan records the table's row count for
  // TakeGuidCheckRowCount.
  const std::vector<std::string> first = DuplicateGuidsCountingRows(t, g);
  if (!first.empty()) {
    const size_t n = first.size();
    uint64_t renewed = 0;
    for (size_t i = 0; i < n; ++i) {
      const std::string& v = first[i];
      LogTableStatus("Update duplicate guid " + std::to_string(i + 1) + "/" + std::to_string(n) +
                     " : " + v);
      // Every row that carries the value gets a new GUID, the first one included: three rows
      // sharing a value count as three renewed. uuid() is evaluated for each row, so they no
      // longer match one another.
      renewed += WriteHospitalRows(
          FillGuidsSql(t, g, column + " = " + dataaccess::EngineStringLiteral(v), keep()), false);
    }
    ShowHospitalWrite("Renewed", renewed, "duplicate GUID value(s)", t);
    ShowHospitalWrite("Braced", BraceBareLocalGuids(t, g), "GUID value(s)", t);

    // Checked again only after a repair: a table that had no duplicate is not scanned twice more.
    if (!DuplicateGuidsCountingRows(t, g).empty())
      ShowHospitalWrite("Renewed", WriteHospitalRows(FillGuidsSql(t, g, {}, keep()), false),
                        "GUID value(s)", t);
    // Scans again after the renewal above, which also brings the recorded row count up to date.
    if (!DuplicateGuidsCountingRows(t, g).empty()) RenewGuidsRowByRow(t, g, keep());
  }

  LogStatus("I", "Check GUID data " + listName + " OK");
}

std::vector<std::string> TTarkoDWSyncThread::DuplicateGuidsCountingRows(const std::string& t,
                                                                        const std::string& g) {
  // The rollup's grand total is the last row, its value NULL; a group of NULL values comes first.
  const std::string q = QuoteIdentifier(g);
  // For the values A, A, B and one NULL the result is (NULL,0,1), (A,2,2), (NULL,3,4). B drops out
  // with a count of 1, the list becomes just A, and the row count is 4. count(*) is read for the
  // total because count of the column leaves NULL values out.
  std::optional<DataPacket> dup = OpenLocalData(
      "select " + q + ",count(" + q + ") as cc,count(*) as n from " + QuoteIdentifier(t) +
      " group by " + q + " with rollup having count(" + q + ")>1 or " + q + " is null");
  std::vector<std::string> values;
  if (!dup) return values;
  const size_t rows = dup->rowCount();
  for (size_t i = 0; i < rows; ++i) {
    if (!std::holds_alternative<std::monostate>(dup->value(i, 0)))
      values.push_back(TextOf(dup->value(i, 0)));
    else if (i + 1 == rows)
      FGuidCheckRowCount = GuidCheckRowCount{t, ValueToInt64(dup->value(i, 2))};
  }
  if (rows == 0) FGuidCheckRowCount = GuidCheckRowCount{t, 0};  // no rows, no groups
  return values;
}

std::optional<int64_t> TTarkoDWSyncThread::TakeGuidCheckRowCount(const std::string& TableName) {
  // The count is emptied even when the table name does not match, so it can be taken once at most
  // and never outlives a request for another table.
  const std::optional<GuidCheckRowCount> taken = std::exchange(FGuidCheckRowCount, std::nullopt);
  if (!taken || taken->table != TableName) return std::nullopt;
  return taken->rows;
}

uint64_t TTarkoDWSyncThread::BraceBareLocalGuids(const std::string& table,
                                                 const std::string& guid) {
  // Returns before the ON UPDATE columns are read and before any write when no bare value exists.
  if (ValueToInt64(GetLocalValue(CountBareGuidsSql(table, guid))) == 0) return 0;
  return WriteHospitalRows(BraceBareGuidsSql(table, guid, KeepOnUpdateColumns(table)), false);
}

// For statements whose failure must not stop the check, such as adding a column or an index. A
// failed connection is swallowed in the same way. The result tells the caller whether to report
// the change.
bool TTarkoDWSyncThread::IgnoreLocalError(const std::string& sql) {
  try {
    EnsureLocalConnection();
    // Raised before the statement runs, so a failed attempt counts as well.
    ++FWrites;
    MyConnection_->Execute(sql);
    return true;
  } catch (const std::exception& e) {
    diag::LogError(std::string("Ignored : ") + e.what());
    return false;
  }
}

// The last resort for duplicates. Each row is addressed by its primary key, so the table must have
// exactly one key column; with none or with a composite key the method returns and changes
// nothing.
void TTarkoDWSyncThread::RenewGuidsRowByRow(const std::string& t, const std::string& g,
                                            const std::string& keep) {
  const std::string keyWhere = " from information_schema.columns  where table_schema=" +
                               dataaccess::EngineStringLiteral(FMdatabase) +
                               "  and table_name = " + dataaccess::EngineStringLiteral(t) +
                               " and column_key = \"PRI\" ";
  if (ValueToInt64(GetLocalValue("select count(column_name) as cc" + keyWhere)) != 1) return;
  const std::string key = TextOf(GetLocalValue("select column_name" + keyWhere));
  if (key.empty()) return;
  LogTableStatus("Force update new guid data");
  EnsureLocalConnection();
  const std::string quoted = QuoteIdentifier(t);
  const std::string column = QuoteIdentifier(g);
  const std::string keyColumn = QuoteIdentifier(key);
  // The whole result is fetched before the first update, so memory grows with the table, and the
  // updates can use the same connection.
  const DataPacket rows =
      MyConnection_->Query("select " + keyColumn + "," + column + " from " + quoted);
  const size_t n = rows.rowCount();
  uint64_t renewed = 0;
  // Raised once for the whole loop, not for each row.
  ++FWrites;
  for (size_t i = 0; i < n; ++i) {
    // The GUID is made in this process and not by the server's uuid(), so every row gets a
    // statement of its own.
    const std::string guid = NewGUIDString();
    renewed +=
        MyConnection_->Execute("update " + quoted + " set " + column + " = '" + guid + "'" + keep +
                               " where " + keyColumn + " = " + SqlValueLiteral(rows.value(i, 0)));
    // With 2,500 rows, lines appear at 1000/2500 and 2000/2500.
    if ((i + 1) % kForcedRenewalReportEvery == 0)
      LogTableStatus("Updating guid : " + guid + " " + std::to_string(i + 1) + "/" +
                     std::to_string(n));
  }
  ShowHospitalWrite("Renewed", renewed, "GUID value(s)", t);
}

// Errors end here as log lines, so the caller's row goes on with whatever was filled before the
// failure.
void TTarkoDWSyncThread::CheckTableDWGUID_FieldData(const std::string& TableName,
                                                    packet::ClientDataSet& Row) {
  const std::string method = "CheckTableDWGUID_FieldData : " + TableName;
  diag::MethodScope scope(method, diag::LeaveRecord::OnReturn);
  if (!Row.active()) diag::LogMessage("Dataset is not active");
  try {
    // Runs before the link fields, so that a link looked up by cid already finds the value filled
    // in here.
    if (TableName == "ovst") FillOvstCid(Row);
    FillLinkFields(TableName, Row);
  } catch (const std::exception& e) {
    LogTableStatus(TableName + " :" + e.what());
    LogStatus("E", kErrorRule);
  }
}

void TTarkoDWSyncThread::FillOvstCid(packet::ClientDataSet& Row) {
  try {
    // A cid that is present is left alone, whatever its form.
    if (!FieldText(Row, "cid").empty()) return;
    const std::string hn = FieldText(Row, "hn");
    if (hn.empty() || FieldText(Row, "vn").empty()) return;
    const std::string found = TextOf(
        GetLocalValue("select cid from ptcardno where hn = " + dataaccess::EngineStringLiteral(hn) +
                      " and cardtype=\"01\""));
    if (found.empty()) return;
    const std::string cid = StripDashes(found);
    // Only 13 characters are stored; a 17-character text with three dashes would leave 14 and is
    // dropped.
    if (cid.size() == 13) Row.fieldByName("cid").setValue(Value(cid));
  } catch (const std::exception&) {
    // the cid is a convenience for the warehouse; the row goes on without it
  }
}

// The map is fetched once and used for later rows as long as the dataset stays open. When no
// packet comes, the exception leaves this row without link fields, and the next row tries again.
void TTarkoDWSyncThread::LoadGuidFieldMapIfClosed() {
  if (FTableFieldGUIDMapCDS.active()) return;
  const std::optional<DataPacket> map = OpenDatacenterRemoteData("select * from wdxguid_map");
  if (!map) throw std::runtime_error("No data packet returned [select * from wdxguid_map]");
  FTableFieldGUIDMapCDS.loadFromPacket(*map);
}

// Fields are handled in the row's order, so a link whose key is itself a filled field sees the new
// value only if that field comes earlier.
void TTarkoDWSyncThread::FillLinkFields(const std::string& TableName, packet::ClientDataSet& Row) {
  LoadGuidFieldMapIfClosed();
  packet::ClientDataSet& map = FTableFieldGUIDMapCDS;
  for (size_t i = 0; i < Row.fieldCount(); ++i) {
    packet::DataSetField field = Row.field(i);
    const std::string name = field.name();
    bool mapped = false;
    for (map.first(); !map.eof(); map.next()) {
      if (FieldText(map, "table_name") == TableName && FieldText(map, "field_name") == name) {
        mapped = true;
        // Leaves the map's cursor on the matching entry, which the lookup below reads from. The
        // first match wins, so the cursor must not move in between.
        break;
      }
    }
    // A mapped field is overwritten even when it holds a value, while the two branches below fill
    // only empty fields. A mapped field never reaches those branches.
    if (mapped) {
      // Caught for each field, so one failed lookup does not keep the following fields from being
      // filled.
      try {
        // key_field_name1 names a column of the row being sent; key_field_name2 is the column it
        // is compared with in the linked table.
        const std::string keyValue = FieldText(Row, FieldText(map, "key_field_name1"));
        // An "int" key is written bare only when it is a number; anything else is quoted safely.
        const std::string literal = FieldText(map, "data_type") == "int" && IsWholeNumber(keyValue)
                                        ? keyValue
                                        : dataaccess::EngineStringLiteral(keyValue);
        // With link field a, link table b, second key c and the int key 12, this asks for a from b
        // where c=12. The key "12x" would be compared as quoted text.
        const Value linked = GetLocalValue(
            "select " + QuoteIdentifier(FieldText(map, "link_field_name")) + " from " +
            QuoteIdentifier(FieldText(map, "link_table_name")) + " where " +
            QuoteIdentifier(FieldText(map, "key_field_name2")) + "=" + literal);
        field.setValue(Value(TextOf(linked)));
      } catch (const std::exception& e) {
        LogTableStatus("Error check guid field :" + TableName + ":" + name + ":" + e.what());
        LogStatus("E", kErrorRule);
      }
    } else if (name == TableName + "_guid" && field.asString().empty()) {
      try {
        // In table ovst this gives the field ovst_guid the row's own wdx_guid. If the copy fails,
        // the loop moves on without a log line.
        field.setValue(Row.fieldByName("wdx_guid").value());
      } catch (const std::exception&) {
      }
    } else if (name == "hospcode" && field.asString().empty()) {
      try {
        field.setValue(Value(FHospitalCode));
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace tarko::sync
