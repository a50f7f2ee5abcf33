// The split mode for tables keyed by one integer primary key (or by "vn", whose values are digit
// texts): the key span is split into ranges compared by signature. Other keys go to the GUID-ext
// split mode. Only rows whose key is a whole number above 0 have a place in the ranges: the
// others are left as they are at the hospital, never sent, and counted in an error line.
#include <algorithm>
#include <string>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_text_sql.h"
#include "sync/key_range_split.h"
#include "sync/split_mode_steps.h"
#include "sync/split_range_sql.h"
#include "sync/sql_names.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using dataaccess::QuoteIdentifier;

// A key the ranges and the key list may carry: a whole number above 0.
bool IsPositiveKey(const std::string& key) {
  int64_t value = 0;
  return ParseWholeNumber(key, value) && value > 0;
}

// The keys of an ordered scan that are whole numbers above 0, as numbers, and how many rows have
// any other key.
struct ScannedKeys {
  IntegerKeys keys;
  int64_t refused = 0;
};

ScannedKeys PositiveKeys(const DataPacket& scan) {
  ScannedKeys out;
  out.keys.keys.reserve(scan.rowCount());
  for (size_t r = 0; r < scan.rowCount(); ++r) {
    const Value v = scan.value(r, 0);
    int64_t key = 0;
    if (const auto* i = std::get_if<int64_t>(&v)) {
      key = *i;
    } else if (!ParseWholeNumber(packet::ValueToText(v), key)) {
      key = 0;
    }
    if (key > 0) {
      out.keys.keys.push_back(key);
    } else {
      ++out.refused;
    }
  }
  // Text keys come in text order, which is numeric order only while they have one length.
  if (!std::is_sorted(out.keys.keys.begin(), out.keys.keys.end()))
    std::sort(out.keys.keys.begin(), out.keys.keys.end());
  return out;
}

// The local table's primary key, read from information_schema.
struct PrimaryKey {
  std::string column;
  std::string type;
  int64_t columns = 0;
};

PrimaryKey ReadPrimaryKey(TTarkoDWSyncThread& t, const std::string& T) {
  const std::string tail = " where table_schema=" + dataaccess::EngineStringLiteral(t.FMdatabase) +
                           "  and table_name = " + dataaccess::EngineStringLiteral(T) +
                           " and column_key = \"PRI\" ";
  PrimaryKey key;
  key.column = packet::ValueToText(
      t.GetLocalValue("select column_name from information_schema.columns " + tail));
  key.type = packet::ValueToText(
      t.GetLocalValue("select data_type from information_schema.columns " + tail));
  key.columns =
      LocalCount(t, "select count(column_name) as cc from information_schema.columns " + tail);
  return key;
}

// Local GUIDs filled and braced upper case; whether any row changed.
bool FillLocalGuids(TTarkoDWSyncThread& t, const std::string& T, const std::string& G) {
  const std::string missing = MissingGuidCondition(G);
  const bool filled =
      LocalCount(t, "select count(*) as cc from " + QuoteIdentifier(T) + " where " + missing) > 0;
  if (filled)
    t.ShowHospitalWrite(
        "Filled", t.WriteHospitalRows(FillGuidsSql(T, G, missing, t.KeepOnUpdateColumns(T)), true),
        "GUID value(s)", T);
  const bool braced = BraceBareGuidsIfAny(t, T, G);
  return filled || braced;
}

// Rows the mode leaves out, with the reason: the operator has to choose another mode for them.
void ShowRefusedKeys(TTarkoDWSyncThread& t, const std::string& T, const std::string& K,
                     int64_t rows) {
  if (rows == 0) return;
  const std::string why = std::to_string(rows) + " row(s) not sent : their key " + K +
                          " is not a whole number above 0, the integer-key mode sends only those";
  t.ShowStatus("E", "Table " + T + " : " + why);
  // The rest of the table is sent, but the copy lacks rows the hospital holds.
  t.RecordTableFailure(T, why);
}

// Warehouse rows whose visit number is not a whole-number text lie in no range (the span trims
// catch the others): they are not the copy of any row the mode sends.
void DeleteWarehouseRowsWithRefusedKeys(TTarkoDWSyncThread& t, const SplitKey& key,
                                        const std::string& T) {
  const std::string database = WarehouseDatabase(t.FHospitalCode);
  const std::string where =
      " where not (" + WholeNumberTextCondition(QuoteIdentifier(key.column)) + ")";
  const std::string warehouse = dataaccess::TableName{database, T}.Quoted();
  if (CountOr0(t.GetDWRemoteValue("select count(*) as cc from " + warehouse + where)) > 0)
    t.ExecDWRemoteSQL(database, "delete from " + warehouse + where);
}

}  // namespace

void TTarkoDWSyncThread::SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(
    const std::string& T, const std::string& G, int MaxRow) {
  diag::MethodScope scope("SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1 : " + T + " : " +
                          G + " : " + std::to_string(MaxRow));
  LogStatus("I", "Synchronize table : " + T + " md5 split pk mode ver 1 : " + G);
  if (!SplitGuidColumnGiven(T, G)) return;
  const PrimaryKey key = ReadPrimaryKey(*this, T);
  if (Terminated()) return;  // the key was not read
  if (key.columns > 1 || (key.type.substr(0, 3) != "int" && key.column != "vn")) {
    SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1(T, G, MaxRow);
    return;
  }
  const std::string& K = key.column;
  RequirePlainName(K, "key column");
  const bool vn = K == "vn";
  const SplitTable split{T,
                         SignatureColumnList(T, K, DatacenterDescribeColumnNames(T), true, true, G),
                         {K, vn ? SplitKeyKind::NumericText : SplitKeyKind::Integer},
                         IsPositiveKey,
                         true};
  diag::LogMessage("pk_name : " + K);
  diag::LogMessage("ws_string : " + split.columns);
  // A table that narrows reads itself once per server instead of checking, scanning its keys
  // and comparing its ranges one after another.
  if (FNarrowMaxRows > 0 && !vn &&
      SynchronizeIntegerKeyInOnePass(split, G, [&] { return FillLocalGuids(*this, T, G); }))
    return;

  // Over the closing check's own columns: a match spares the dispatcher its second read.
  if (TableIsIdentical(T, G)) {
    LogTableStatus("Table " + T + " check sum match skip");
    HoldLine(500);
    return;
  }
  FillLocalGuids(*this, T, G);
  const std::string table = QuoteIdentifier(T);
  const std::string truncate =
      "truncate table " + dataaccess::TableName{WarehouseDatabase(FHospitalCode), T}.Quoted();
  if (AnsweredZero(GetLocalValue("select count(*) as cc from " + table)) && !Terminated()) {
    ExecDWRemoteSQL(WarehouseDatabase(FHospitalCode), truncate);
    return;
  }

  // One ordered scan of the key gives the bounds, the count and the ranges. A scan that fails
  // ends the mode: bounds of 0 would delete the whole warehouse copy outside [0, 0].
  const std::string k = QuoteIdentifier(K);
  const std::optional<DataPacket> scan =
      OpenLocalData("select " + k + " from " + table + " order by " + k);
  if (!scan || Terminated()) return;
  const ScannedKeys keys = PositiveKeys(*scan);
  ShowRefusedKeys(*this, T, K, keys.refused);
  // The copy holds the rows with keys above 0 and nothing else; without any it is empty.
  if (keys.keys.keys.empty()) {
    ExecDWRemoteSQL(WarehouseDatabase(FHospitalCode), truncate);
    return;
  }
  if (vn) DeleteWarehouseRowsWithRefusedKeys(*this, split.key, T);
  const std::string lo = std::to_string(keys.keys.keys.front());
  const std::string hi = std::to_string(keys.keys.keys.back());
  const int64_t maxRow = SplitRowLimit(MaxRow);
  std::vector<KeyRange> ranges{{lo, hi}};
  const bool divided = static_cast<int64_t>(keys.keys.keys.size()) > maxRow;
  if (divided) {
    ranges = SplitKeyRanges(keys.keys, maxRow, SplitProgressLines(*this));
    diag::LogMessage("PkSplitList : " + JoinRanges(ranges));
  }
  FinishSplitTable(*this, split, std::move(ranges), divided, lo, hi);
}

}  // namespace tarko::sync
