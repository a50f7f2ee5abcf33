// The split mode for tables without a single integer key: every row gets a numeric surrogate key
// derived from its GUID (wdx_guid_ext, decimal text, on both sides), and the span of that key is
// split into ranges compared by signature.
#include <string>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/guid_ext_sql.h"
#include "sync/guid_text_sql.h"
#include "sync/key_range_split.h"
#include "sync/split_mode_steps.h"
#include "sync/split_range_sql.h"
#include "sync/sql_names.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using dataaccess::EngineStringLiteral;
using dataaccess::QuoteIdentifier;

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
  const std::string database = WarehouseDatabase(t.FHospitalCode);
  const std::string warehouse = database + "." + T;
  const std::string remote = dataaccess::TableName{database, T}.Quoted();
  const std::string local = QuoteIdentifier(T);
  if (!t.RemoteFieldExists(warehouse, kGuidExtColumn))
    t.ExecDWRemoteSQL(database, "alter ignore table " + remote + " add `wdx_guid_ext` varchar(64)");
  if (!t.LocalFieldExists(T, kGuidExtColumn)) {
    t.ExecLocalSQL("alter ignore table " + local + " add `wdx_guid_ext` varchar(64)");
    t.ShowStatus("I", "Added the column wdx_guid_ext to " + T);
  }
  if (!t.RemoteFieldIsIndexed(warehouse, kGuidExtColumn))
    t.ExecDWRemoteSQL(
        database, "alter ignore table " + remote + " add index `ix_wdx_guid_ext` (`wdx_guid_ext`)");
  if (!t.LocalFieldIsIndexed(T, kGuidExtColumn)) {
    t.ExecLocalSQL("alter ignore table " + local + " add index `ix_wdx_guid_ext` (`wdx_guid_ext`)");
    t.ShowStatus("I", "Added the index ix_wdx_guid_ext to " + T);
  }
}

// The table's ON UPDATE columns, read once and only when a row is to change.
class KeptColumns {
 public:
  KeptColumns(TTarkoDWSyncThread& t, const std::string& table) : t_(t), table_(table) {}
  const std::string& operator()() {
    if (!keep_) keep_ = t_.KeepOnUpdateColumns(table_);
    return *keep_;
  }

 private:
  TTarkoDWSyncThread& t_;
  const std::string& table_;
  std::optional<std::string> keep_;
};

void ShowExtValuesSet(TTarkoDWSyncThread& t, uint64_t rows, const std::string& T) {
  t.ShowHospitalWrite("Set", rows, "wdx_guid_ext value(s)", T);
}

// Local GUIDs filled, braced upper case and unique; rows that shared a surrogate key or a GUID
// get new GUIDs and new surrogate keys.
void RepairLocalGuids(TTarkoDWSyncThread& t, const std::string& T, const std::string& G,
                      KeptColumns& keep) {
  const std::string table = QuoteIdentifier(T);
  const std::string guid = QuoteIdentifier(G);
  const std::string missing = MissingGuidCondition(G);
  if (LocalCount(t, "select count(*) as cc from " + table + " where " + missing) > 0) {
    t.ShowHospitalWrite("Filled", t.WriteHospitalRows(FillGuidsSql(T, G, missing, keep()), true),
                        "GUID value(s)", T);
    BraceBareGuidsIfAny(t, T, G);  // values the table had bare are braced before the checks too
  }
  uint64_t renewed = 0;
  uint64_t extSet = 0;
  for (const std::string& v :
       NonEmptyValues(t, "select `wdx_guid_ext`,count(`wdx_guid_ext`) as cc from " + table +
                             " group by `wdx_guid_ext` having(count(`wdx_guid_ext`))>1 ")) {
    const std::string where = "`wdx_guid_ext`=" + EngineStringLiteral(v);
    t.LogTableStatus("Fix wdx_guid_ext : " + v);
    renewed += t.WriteHospitalRows(FillGuidsSql(T, G, where, keep()), true);
    extSet += t.WriteHospitalRows(GuidExtUpdateSql(T, G, GuidExtTailForValue(v), keep()), false);
  }
  for (const std::string& v :
       NonEmptyValues(t, "select " + guid + ",count(" + guid + ") as cc from " + table +
                             " group by " + guid + " having(count(" + guid + "))>1 ")) {
    t.LogTableStatus("Fix " + G + " : " + v);
    // The rows that shared the GUID lose their surrogate key first, so they can be found again
    // once their new GUIDs are in place.
    const std::string where = guid + "=" + EngineStringLiteral(v);
    t.WriteHospitalRows(
        "update " + table + " set `wdx_guid_ext` = null" + keep() + " where " + where, true);
    renewed += t.WriteHospitalRows(FillGuidsSql(T, G, where, keep()), true);
    BraceBareGuidsIfAny(t, T, G);
    extSet += t.WriteHospitalRows(GuidExtUpdateSql(T, G, kGuidExtTailNull, keep()), false);
  }
  t.ShowHospitalWrite("Renewed", renewed, "duplicate GUID value(s)", T);
  ShowExtValuesSet(t, extSet, T);
  BraceBareGuidsIfAny(t, T, G);
}

// Warehouse rows without a surrogate key cannot be matched and go; local rows get theirs.
void FillSurrogateKeys(TTarkoDWSyncThread& t, const std::string& T, const std::string& G,
                       KeptColumns& keep) {
  const std::string warehouse =
      dataaccess::TableName{WarehouseDatabase(t.FHospitalCode), T}.Quoted();
  const std::string table = QuoteIdentifier(T);
  for (const char* where : {kGuidExtTailNull, kGuidExtTailEmpty}) {
    if (CountOr0(t.GetDWRemoteValue("select count(*) as cc from " + warehouse + where)) > 0)
      t.ExecDWRemoteSQL(WarehouseDatabase(t.FHospitalCode), "delete from " + warehouse + where);
  }
  uint64_t extSet = 0;
  if (LocalCount(t, "select count(*) as cc from " + table + kGuidExtTailEmpty) > 0)
    extSet += t.WriteHospitalRows(GuidExtUpdateSql(T, G, kGuidExtTailEmpty, keep()), false);
  if (LocalCount(t, "select count(*) as cc from " + table + kGuidExtTailNull) > 0)
    extSet += t.WriteHospitalRows(GuidExtUpdateSql(T, G, kGuidExtTailNull, keep()), false);
  if (LocalCount(t, "select count(`wdx_guid_ext`) as cc,`wdx_guid_ext` from " + table +
                        " group by `wdx_guid_ext` having(count(`wdx_guid_ext`))>1 limit 1") > 1)
    extSet += t.WriteHospitalRows(GuidExtUpdateSql(T, G, kGuidExtTailAll, keep()), false);
  ShowExtValuesSet(t, extSet, T);
}

// The surrogate keys in order, and the number of rows scanned (NULL keys included).
struct SurrogateScan {
  TextKeys keys;
  int64_t rows = 0;
};

SurrogateScan ScanSurrogateKeys(TTarkoDWSyncThread& t, const std::string& T) {
  SurrogateScan scan;
  const std::optional<DataPacket> rows = t.OpenLocalData(
      "select `wdx_guid_ext` from " + QuoteIdentifier(T) + " order by `wdx_guid_ext`");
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
  diag::MethodScope scope(name + std::to_string(MaxRow));
  const int64_t maxRow = SplitRowLimit(MaxRow);
  scope.SetText(name + std::to_string(maxRow));
  LogStatus("I", "Synchronize table : " + T + " md5 wdx_guid_ext mode ver 1 : " + G + "/" +
                     std::to_string(maxRow));
  if (!SplitGuidColumnGiven(T, G)) return;
  AddSurrogateColumn(*this, T);
  KeptColumns keep(*this, T);
  RepairLocalGuids(*this, T, G, keep);
  FillSurrogateKeys(*this, T, G, keep);

  if (TableIsIdentical(T, kGuidExtColumn, G)) {
    LogTableStatus("Table " + T + " check sum match skip");
    HoldLine(500);
    return;
  }
  if (AnsweredZero(GetLocalValue("select count(*) as cc from " + QuoteIdentifier(T))) &&
      !Terminated()) {
    ExecDWRemoteSQL(
        WarehouseDatabase(FHospitalCode),
        "truncate table " + dataaccess::TableName{WarehouseDatabase(FHospitalCode), T}.Quoted());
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
