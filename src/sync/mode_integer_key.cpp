// The split mode for tables keyed by one integer primary key (or by "vn", whose values are digit
// texts): the key span is split into ranges compared by signature. Other keys go to the GUID-ext
// split mode.
#include <algorithm>
#include <string>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_text_sql.h"
#include "sync/key_range_split.h"
#include "sync/method_scope.h"
#include "sync/split_mode_steps.h"
#include "sync/split_range_sql.h"
#include "sync/sql_names.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// A key the key list may carry: a whole number above 0.
bool IsPositiveKey(const std::string& key) {
  int64_t value = 0;
  return ParseWholeNumber(key, value) && value > 0;
}

// The keys of an ordered scan as numbers; a "vn" text that is not a whole number has no place
// in the ranges (its row is deleted when a range holding it is transferred).
IntegerKeys ScannedKeys(const DataPacket& scan) {
  IntegerKeys keys;
  keys.keys.reserve(scan.rowCount());
  for (size_t r = 0; r < scan.rowCount(); ++r) {
    const Value v = scan.value(r, 0);
    int64_t key = 0;
    if (const auto* i = std::get_if<int64_t>(&v)) {
      keys.keys.push_back(*i);
    } else if (ParseWholeNumber(packet::ValueToText(v), key)) {
      keys.keys.push_back(key);
    }
  }
  // Text keys come in text order, which is numeric order only while they have one length.
  if (!std::is_sorted(keys.keys.begin(), keys.keys.end()))
    std::sort(keys.keys.begin(), keys.keys.end());
  return keys;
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

// Visit numbers the server reads as 0 or less, or blank, are invalid: those rows go.
void DeleteInvalidVisitNumbers(TTarkoDWSyncThread& t, const std::string& T, const std::string& K) {
  if (LocalCount(t, "select count(*) as cc from " + T + " where " + K + " <= 0") > 0)
    t.ExecLocalSQL("delete from " + T + " where " + K + " <= 0");
  if (LocalCount(t, "select count(*) as cc from " + T + " where length(trim(" + K + ")) <12 ") > 0)
    t.ExecLocalSQL("delete from " + T + " where length(trim(" + K + ")) <= 0");
}

// Local GUIDs filled and braced upper case; whether any row changed.
bool FillLocalGuids(TTarkoDWSyncThread& t, const std::string& T, const std::string& G) {
  const std::string missing = MissingGuidCondition(G);
  const bool filled = LocalCount(t, "select count(*) as cc from " + T + " where " + missing) > 0;
  if (filled) t.OpenLocalData(FillGuidsSql(T, G, missing));
  const bool braced = BraceBareGuidsIfAny(t, T, G);
  return filled || braced;
}

}  // namespace

void TTarkoDWSyncThread::SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(
    const std::string& T, const std::string& G, int MaxRow) {
  MethodScope scope("SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1 : " + T + " : " + G +
                    " : " + std::to_string(MaxRow));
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
  if (vn) DeleteInvalidVisitNumbers(*this, T, K);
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
  if (AnsweredZero(GetLocalValue("select count(*) as cc from " + T)) && !Terminated()) {
    ExecDWRemoteSQL("dw_" + FHospitalCode, "truncate table dw_" + FHospitalCode + "." + T);
    return;
  }

  // One ordered scan of the key gives the bounds, the count and the ranges. A scan that fails
  // ends the mode: bounds of 0 would delete the whole warehouse copy outside [0, 0].
  const std::optional<DataPacket> scan = OpenLocalData("select " + QuoteName(K) + " from " +
                                                       QuoteName(T) + " order by " + QuoteName(K));
  const IntegerKeys keys = scan ? ScannedKeys(*scan) : IntegerKeys{};
  if (keys.keys.empty() || Terminated()) return;
  const std::string lo = std::to_string(keys.keys.front());
  const std::string hi = std::to_string(keys.keys.back());
  const int64_t maxRow = SplitRowLimit(MaxRow);
  std::vector<KeyRange> ranges{{lo, hi}};
  const bool divided = static_cast<int64_t>(keys.keys.size()) > maxRow;
  if (divided) {
    ranges = SplitKeyRanges(keys, maxRow, SplitProgressLines(*this));
    diag::LogMessage("PkSplitList : " + JoinRanges(ranges));
  }
  FinishSplitTable(*this, split, std::move(ranges), divided, lo, hi);
}

}  // namespace tarko::sync
