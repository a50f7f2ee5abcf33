// The split mode for tables keyed by one integer primary key (or by "vn", whose values are digit
// texts): the key span is split into ranges compared by signature. Other keys go to the GUID-ext
// split mode.
#include <algorithm>
#include <string>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/key_range_split.h"
#include "sync/method_scope.h"
#include "sync/split_range_sql.h"
#include "sync/sql_value_literal.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// A count the server answered with 0. No answer (a stop request, a failed read) is not an empty
// table: treating it as one would empty the warehouse copy.
bool AnsweredZero(const Value& v) {
  return !std::holds_alternative<std::monostate>(v) && ValueToInt64(v) == 0;
}

int64_t CountOr0(const Value& v) {
  try {
    return ValueToInt64(v);
  } catch (const std::exception&) {
    return 0;
  }
}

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

}  // namespace

void TTarkoDWSyncThread::SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(
    const std::string& T, const std::string& G, int MaxRow) {
  MethodScope scope("SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1 : " + T + " : " + G +
                    " : " + std::to_string(MaxRow));
  LogStatus("I", "Synchronize table : " + T + " md5 split pk mode ver 1 : " + G);
  if (G.empty()) {
    LogTableStatus("Invalid remote_guid value for table : " + T);
    SleepUnlessTerminated(2000);
    return;
  }
  RequirePlainName(T, "table name");
  RequirePlainName(G, "GUID column");
  const std::string H = FHospitalCode;
  const std::string warehouse = "dw_" + H + "." + T;

  const std::string tail =
      "  and table_name = " + dataaccess::EngineStringLiteral(T) + " and column_key = \"PRI\" ";
  const std::string schema = " where table_schema=" + dataaccess::EngineStringLiteral(FMdatabase);
  const std::string K = packet::ValueToText(
      GetLocalValue("select column_name from information_schema.columns " + schema + tail));
  const std::string keyType = packet::ValueToText(
      GetLocalValue("select data_type from information_schema.columns " + schema + tail));
  const int64_t keyColumns = CountOr0(GetLocalValue(
      "select count(column_name) as cc from information_schema.columns " + schema + tail));
  if (Terminated()) return;  // the key was not read
  if (keyColumns > 1 || (keyType.substr(0, 3) != "int" && K != "vn")) {
    SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1(T, G, MaxRow);
    return;
  }
  RequirePlainName(K, "key column");

  const bool vn = K == "vn";
  SplitTable split{T,
                   SignatureColumnList(T, K, DatacenterDescribeColumnNames(T), true),
                   {K, vn ? SplitKeyKind::NumericText : SplitKeyKind::Integer},
                   IsPositiveKey,
                   true};
  diag::LogMessage("pk_name : " + K);
  diag::LogMessage("ws_string : " + split.columns);

  // Visit numbers the server reads as 0 or less, or blank, are invalid: those rows go.
  if (vn) {
    if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where " + K + " <= 0")) > 0)
      ExecLocalSQL("delete from " + T + " where " + K + " <= 0");
    if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where length(trim(" + K +
                               ")) <12 ")) > 0)
      ExecLocalSQL("delete from " + T + " where length(trim(" + K + ")) <= 0");
  }

  if (TableIsIdentical(T, K)) {
    LogTableStatus("Table " + T + " check sum match skip");
    SleepUnlessTerminated(500);
    return;
  }

  const std::string braceBare = "update " + T + " set " + G + " = concat(\"{\",upper(" + G +
                                "),\"}\") " + " where length(" + G + ")=36 ";
  if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where " + G + " is null or " +
                             G + " = \"\" ")) > 0) {
    OpenLocalData("update " + T + " set " + G + " = uuid() " + " where " + G + " is null or " + G +
                  " = \"\" ");
    OpenLocalData(braceBare);
  }
  if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where length(" + G + ")=36 ")))
    OpenLocalData(braceBare + " ");

  if (AnsweredZero(GetLocalValue("select count(*) as cc from " + T)) && !Terminated()) {
    ExecDWRemoteSQL("dw_" + H, "truncate table " + warehouse);
    return;
  }

  // One ordered scan of the key gives the bounds, the count and the ranges. A scan that fails
  // ends the mode: bounds of 0 would delete the whole warehouse copy outside [0, 0].
  std::optional<DataPacket> scan = OpenLocalData("select " + K + " from " + T + " order by " + K);
  const IntegerKeys keys = scan ? ScannedKeys(*scan) : IntegerKeys{};
  if (keys.keys.empty() || Terminated()) return;
  const int64_t lo = keys.keys.front();
  const int64_t hi = keys.keys.back();
  const int64_t maxRow = SplitRowLimit(MaxRow);

  std::vector<KeyRange> ranges{{std::to_string(lo), std::to_string(hi)}};
  if (static_cast<int64_t>(keys.keys.size()) > maxRow) {
    ranges = SplitKeyRanges(keys, maxRow, [this](size_t entries, int64_t lower) {
      LogTableStatus("Current Split count : " + std::to_string(entries) +
                     " Row size : " + std::to_string(lower));
    });
    diag::LogMessage("PkSplitList : " + JoinRanges(ranges));
    ranges = DifferingSplitRanges(split, ranges);
  }

  if (Terminated()) return;
  ExecDWRemoteSQL("dw_" + H,
                  "delete from  " + warehouse + " where " + K + "<" + std::to_string(lo));
  ExecDWRemoteSQL("dw_" + H,
                  "delete from  " + warehouse + " where " + K + ">" + std::to_string(hi));

  if (ranges.empty()) return;
  const DataPacket appendShape =
      RequireRemotePacket(OpenDWRemoteData("select * from " + warehouse + " limit 0 "));
  for (size_t i = 0; i < ranges.size() && !Terminated(); ++i)
    TransferSplitRange(split, ranges[i], i, ranges.size(), appendShape);
}

}  // namespace tarko::sync
