// The split mode for tables without a single integer key: every row gets a numeric surrogate key
// derived from its GUID (wdx_guid_ext, decimal text, on both sides), and the span of that key is
// split into ranges compared by signature.
#include <string>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_ext_sql.h"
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

std::string BraceBareGuids(const std::string& t, const std::string& g) {
  return "update " + t + " set " + g + " = concat(\"{\",upper(" + g + "),\"}\") " +
         " where length(" + g + ")=36  ";
}

std::string FillEmptyGuids(const std::string& t, const std::string& g) {
  return "update " + t + " set " + g + " = uuid() " + " where " + g + " is null or " + g +
         " = \"\" ";
}

}  // namespace

void TTarkoDWSyncThread::SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1(
    const std::string& T, const std::string& G, int MaxRow) {
  const std::string name =
      "SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1 : " + T + " : " + G + " : ";
  MethodScope scope(name + std::to_string(MaxRow));
  const int64_t maxRow = SplitRowLimit(MaxRow);
  scope.SetText(name + std::to_string(maxRow));
  LogStatus("I", "Synchronize table : " + T + " md5 wdx_guid_ext mode ver 1 : " + G + "/" +
                     std::to_string(maxRow));
  if (G.empty()) {
    LogTableStatus("Invalid remote_guid value for table : " + T);
    SleepUnlessTerminated(2000);
    return;
  }
  RequirePlainName(T, "table name");
  RequirePlainName(G, "GUID column");
  const std::string H = FHospitalCode;
  const std::string warehouse = "dw_" + H + "." + T;
  const std::string K = kGuidExtColumn;

  // The surrogate column and its index, on both sides.
  if (!RemoteFieldExists(warehouse, K))
    ExecDWRemoteSQL("dw_" + H, "alter ignore table " + warehouse + " add wdx_guid_ext varchar(64)");
  if (!LocalFieldExists(T, K))
    ExecLocalSQL("alter ignore table " + T + " add wdx_guid_ext varchar(64)");
  if (!RemoteFieldIsIndexed(warehouse, K))
    ExecDWRemoteSQL(
        "dw_" + H, "alter ignore table " + warehouse + " add index ix_wdx_guid_ext (wdx_guid_ext)");
  if (!LocalFieldIsIndexed(T, K))
    ExecLocalSQL("alter ignore table " + T + " add index ix_wdx_guid_ext (wdx_guid_ext)");

  // Local GUIDs: filled, unique, braced upper case.
  if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where " + G + " is null or " +
                             G + " = \"\" ")) > 0) {
    OpenLocalData(FillEmptyGuids(T, G));
    OpenLocalData(BraceBareGuids(T, G));
  }
  if (std::optional<DataPacket> dup =
          OpenLocalData("select wdx_guid_ext,count(wdx_guid_ext) as cc from " + T +
                        " group by wdx_guid_ext having(count(wdx_guid_ext))>1 ")) {
    for (size_t r = 0; r < dup->rowCount(); ++r) {
      const std::string v = packet::ValueToText(dup->value(r, 0));
      if (v.empty()) continue;
      const std::string where = " where wdx_guid_ext=" + dataaccess::EngineStringLiteral(v);
      LogTableStatus("Fix wdx_guid_ext : " + v);
      OpenLocalData("update " + T + " set " + G + " = uuid() " + where);
      OpenLocalData("update " + T + " set " + G + " = concat(\"{\",upper(" + G + "),\"}\") " +
                    where);
      ExecLocalSQL(GuidExtUpdateSql(T, G, GuidExtTailForValue(v)));
    }
  }
  if (std::optional<DataPacket> dup =
          OpenLocalData("select " + G + ",count(" + G + ") as cc from " + T + " group by " + G +
                        " having(count(" + G + "))>1 ")) {
    for (size_t r = 0; r < dup->rowCount(); ++r) {
      const std::string v = packet::ValueToText(dup->value(r, 0));
      if (v.empty()) continue;
      LogTableStatus("Fix " + G + " : " + v);
      // The rows that shared the GUID lose their ext first, so they can be found again once
      // their new GUIDs are in place.
      const std::string where = " where " + G + "=" + dataaccess::EngineStringLiteral(v);
      OpenLocalData("update " + T + " set wdx_guid_ext = null " + where);
      OpenLocalData("update " + T + " set " + G + " = uuid() " + where);
      OpenLocalData(BraceBareGuids(T, G));
      ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailNull));
    }
  }
  if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where length(" + G + ")=36 ")) >
      0)
    OpenLocalData(BraceBareGuids(T, G));

  // Warehouse rows without a surrogate key cannot be matched: they go.
  for (const char* where : {" where wdx_guid_ext is null", " where wdx_guid_ext = \"\""}) {
    if (CountOr0(GetDWRemoteValue("select count(*) as cc from " + warehouse + where)) > 0)
      ExecDWRemoteSQL("dw_" + H, "delete from " + warehouse + where);
  }

  // Local surrogate keys.
  if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where wdx_guid_ext = \"\"")) > 0)
    ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailEmpty));
  if (CountOr0(GetLocalValue("select count(*) as cc from " + T + " where wdx_guid_ext is null")) >
      0)
    ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailNull));
  if (CountOr0(GetLocalValue("select count(wdx_guid_ext) as cc,wdx_guid_ext from " + T +
                             " group by wdx_guid_ext having(count(wdx_guid_ext))>1 limit 1")) > 1)
    ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailAll));

  if (TableIsIdentical(T, K)) {
    LogTableStatus("Table " + T + " check sum match skip");
    SleepUnlessTerminated(500);
    return;
  }
  if (AnsweredZero(GetLocalValue("select count(*) as cc from " + T)) && !Terminated()) {
    ExecDWRemoteSQL("dw_" + H, "truncate table " + warehouse);
    return;
  }

  SplitTable split{T,
                   SignatureColumnList(T, K, DatacenterDescribeColumnNames(T), true),
                   {K, SplitKeyKind::Text},
                   {},
                   false};

  // One ordered scan of the key gives the bounds, the count and the ranges.
  TextKeys keys;
  int64_t rows = 0;
  try {
    std::optional<DataPacket> scan =
        OpenLocalData("select wdx_guid_ext from " + T + " order by wdx_guid_ext");
    if (scan) {
      rows = static_cast<int64_t>(scan->rowCount());
      keys.Reserve(scan->rowCount(), scan->rowBytes());
      for (size_t r = 0; r < scan->rowCount(); ++r) {
        const Value v = scan->value(r, 0);
        if (!std::holds_alternative<std::monostate>(v)) keys.Add(packet::ValueToText(v));
      }
    }
  } catch (const std::exception&) {
    return;  // no bounds: nothing to compare
  }
  if (keys.size() == 0) return;
  const std::string lo(keys.at(0));
  const std::string hi(keys.at(keys.size() - 1));

  std::vector<KeyRange> ranges{{lo, hi}};
  if (rows > maxRow) {
    ranges = SplitKeyRanges(keys, maxRow, [this](size_t entries, int64_t lower) {
      LogTableStatus("Current Split count : " + std::to_string(entries) +
                     " Row size : " + std::to_string(lower));
    });
    ranges = DifferingSplitRanges(split, ranges);
  }

  if (Terminated()) return;
  ExecDWRemoteSQL("dw_" + H, "delete from  " + warehouse + " where " + K + "< " +
                                 dataaccess::EngineStringLiteral(lo));
  ExecDWRemoteSQL("dw_" + H, "delete from  " + warehouse + " where " + K + "> " +
                                 dataaccess::EngineStringLiteral(hi));

  if (ranges.empty()) return;
  const DataPacket appendShape =
      RequireRemotePacket(OpenDWRemoteData("select * from " + warehouse + " limit 0 "));
  for (size_t i = 0; i < ranges.size() && !Terminated(); ++i)
    TransferSplitRange(split, ranges[i], i, ranges.size(), appendShape);
}

}  // namespace tarko::sync
