// The split mode for tables without a single integer key: every row gets a numeric surrogate key
// derived from its GUID (wdx_guid_ext, decimal text, on both sides), and the span of that key is
// split into ranges compared by signature.
#include <string>

#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_ext_sql.h"
#include "sync/guid_text_sql.h"
#include "sync/key_range_split.h"
#include "sync/method_scope.h"
#include "sync/split_mode_steps.h"
#include "sync/split_range_sql.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using dataaccess::EngineStringLiteral;

// The values of the first column of `sql` that are not empty.
std::vector<std::string> NonEmptyValues(TTarkoDWSyncThread& t, const std::string& sql) {
  std::vector<std::string> values;
  if (std::optional<DataPacket> rows = t.OpenLocalData(sql)) {
    for (size_t r = 0; r < rows->rowCount(); ++r) {
      std::string v = packet::ValueToText(rows->value(r, 0));
      if (!v.empty()) values.push_back(std::move(v));
    }
  }
  return values;
}

// The surrogate column and its index, on both sides.
void AddSurrogateColumn(TTarkoDWSyncThread& t, const std::string& T) {
  const std::string database = "dw_" + t.FHospitalCode;
  const std::string warehouse = database + "." + T;
  if (!t.RemoteFieldExists(warehouse, kGuidExtColumn))
    t.ExecDWRemoteSQL(database,
                      "alter ignore table " + warehouse + " add wdx_guid_ext varchar(64)");
  if (!t.LocalFieldExists(T, kGuidExtColumn))
    t.ExecLocalSQL("alter ignore table " + T + " add wdx_guid_ext varchar(64)");
  if (!t.RemoteFieldIsIndexed(warehouse, kGuidExtColumn))
    t.ExecDWRemoteSQL(
        database, "alter ignore table " + warehouse + " add index ix_wdx_guid_ext (wdx_guid_ext)");
  if (!t.LocalFieldIsIndexed(T, kGuidExtColumn))
    t.ExecLocalSQL("alter ignore table " + T + " add index ix_wdx_guid_ext (wdx_guid_ext)");
}

// Local GUIDs filled, braced upper case and unique; rows that shared a surrogate key or a GUID
// get new GUIDs and new surrogate keys.
void RepairLocalGuids(TTarkoDWSyncThread& t, const std::string& T, const std::string& G) {
  const std::string missing = MissingGuidCondition(G);
  if (LocalCount(t, "select count(*) as cc from " + T + " where " + missing) > 0) {
    t.OpenLocalData(FillGuidsSql(T, G, missing));
    BraceBareGuidsIfAny(t, T, G);  // values the table had bare are braced before the checks too
  }
  for (const std::string& v :
       NonEmptyValues(t, "select wdx_guid_ext,count(wdx_guid_ext) as cc from " + T +
                             " group by wdx_guid_ext having(count(wdx_guid_ext))>1 ")) {
    const std::string where = "wdx_guid_ext=" + EngineStringLiteral(v);
    t.LogTableStatus("Fix wdx_guid_ext : " + v);
    t.OpenLocalData(FillGuidsSql(T, G, where));
    t.ExecLocalSQL(GuidExtUpdateSql(T, G, GuidExtTailForValue(v)));
  }
  for (const std::string& v :
       NonEmptyValues(t, "select " + G + ",count(" + G + ") as cc from " + T + " group by " + G +
                             " having(count(" + G + "))>1 ")) {
    t.LogTableStatus("Fix " + G + " : " + v);
    // The rows that shared the GUID lose their surrogate key first, so they can be found again
    // once their new GUIDs are in place.
    const std::string where = G + "=" + EngineStringLiteral(v);
    t.OpenLocalData("update " + T + " set wdx_guid_ext = null where " + where);
    t.OpenLocalData(FillGuidsSql(T, G, where));
    BraceBareGuidsIfAny(t, T, G);
    t.ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailNull));
  }
  BraceBareGuidsIfAny(t, T, G);
}

// Warehouse rows without a surrogate key cannot be matched and go; local rows get theirs.
void FillSurrogateKeys(TTarkoDWSyncThread& t, const std::string& T, const std::string& G) {
  const std::string warehouse = "dw_" + t.FHospitalCode + "." + T;
  for (const char* where : {" where wdx_guid_ext is null", " where wdx_guid_ext = \"\""}) {
    if (CountOr0(t.GetDWRemoteValue("select count(*) as cc from " + warehouse + where)) > 0)
      t.ExecDWRemoteSQL("dw_" + t.FHospitalCode, "delete from " + warehouse + where);
  }
  if (LocalCount(t, "select count(*) as cc from " + T + " where wdx_guid_ext = \"\"") > 0)
    t.ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailEmpty));
  if (LocalCount(t, "select count(*) as cc from " + T + " where wdx_guid_ext is null") > 0)
    t.ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailNull));
  if (LocalCount(t, "select count(wdx_guid_ext) as cc,wdx_guid_ext from " + T +
                        " group by wdx_guid_ext having(count(wdx_guid_ext))>1 limit 1") > 1)
    t.ExecLocalSQL(GuidExtUpdateSql(T, G, kGuidExtTailAll));
}

// The surrogate keys in order, and the number of rows scanned (NULL keys included).
struct SurrogateScan {
  TextKeys keys;
  int64_t rows = 0;
};

SurrogateScan ScanSurrogateKeys(TTarkoDWSyncThread& t, const std::string& T) {
  SurrogateScan scan;
  const std::optional<DataPacket> rows =
      t.OpenLocalData("select wdx_guid_ext from " + T + " order by wdx_guid_ext");
  if (!rows) return scan;
  scan.rows = static_cast<int64_t>(rows->rowCount());
  scan.keys.Reserve(rows->rowCount(), rows->rowBytes());
  for (size_t r = 0; r < rows->rowCount(); ++r) {
    const Value v = rows->value(r, 0);
    if (!std::holds_alternative<std::monostate>(v)) scan.keys.Add(packet::ValueToText(v));
  }
  return scan;
}

}  // namespace

bool TTarkoDWSyncThread::SplitGuidColumnGiven(const std::string& T, const std::string& G) {
  if (G.empty()) {
    LogTableStatus("Invalid remote_guid value for table : " + T);
    SleepUnlessTerminated(2000);
    return false;
  }
  RequirePlainName(T, "table name");
  RequirePlainName(G, "GUID column");
  return true;
}

void TTarkoDWSyncThread::SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1(
    const std::string& T, const std::string& G, int MaxRow) {
  const std::string name =
      "SynchronizeDWTableMD5SplitWithMaxRowCheckWDXGUIDExtVer1 : " + T + " : " + G + " : ";
  MethodScope scope(name + std::to_string(MaxRow));
  const int64_t maxRow = SplitRowLimit(MaxRow);
  scope.SetText(name + std::to_string(maxRow));
  LogStatus("I", "Synchronize table : " + T + " md5 wdx_guid_ext mode ver 1 : " + G + "/" +
                     std::to_string(maxRow));
  if (!SplitGuidColumnGiven(T, G)) return;
  AddSurrogateColumn(*this, T);
  RepairLocalGuids(*this, T, G);
  FillSurrogateKeys(*this, T, G);

  if (TableIsIdentical(T, kGuidExtColumn, G)) {
    LogTableStatus("Table " + T + " check sum match skip");
    HoldLine(500);
    return;
  }
  if (AnsweredZero(GetLocalValue("select count(*) as cc from " + T)) && !Terminated()) {
    ExecDWRemoteSQL("dw_" + FHospitalCode, "truncate table dw_" + FHospitalCode + "." + T);
    return;
  }

  const SplitTable split{
      T,
      SignatureColumnList(T, kGuidExtColumn, DatacenterDescribeColumnNames(T), true, true, G),
      {kGuidExtColumn, SplitKeyKind::Text},
      {},
      false};
  // One ordered scan of the key gives the bounds, the count and the ranges; without it there
  // are no bounds and nothing to compare.
  SurrogateScan scan;
  try {
    scan = ScanSurrogateKeys(*this, T);
  } catch (const std::exception&) {
    return;
  }
  if (scan.keys.size() == 0) return;
  const std::string lo(scan.keys.at(0));
  const std::string hi(scan.keys.at(scan.keys.size() - 1));
  const bool divided = scan.rows > maxRow;
  FinishSplitTable(*this, split,
                   divided ? SplitKeyRanges(scan.keys, maxRow, SplitProgressLines(*this))
                           : std::vector<KeyRange>{{lo, hi}},
                   divided, " " + EngineStringLiteral(lo), " " + EngineStringLiteral(hi));
}

}  // namespace tarko::sync
