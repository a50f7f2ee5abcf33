#include "sync/split_mode_steps.h"

#include "dataaccess/mysql/sql_text.h"
#include "sync/guid_text_sql.h"
#include "sync/sql_names.h"
#include "sync/sql_value_literal.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {

bool AnsweredZero(const packet::Value& v) {
  // The empty value is ruled out first, because CountOr0 also gives 0 when no number can be read.
  return !std::holds_alternative<std::monostate>(v) && CountOr0(v) == 0;
}

int64_t CountOr0(const packet::Value& v) {
  try {
    return ValueToInt64(v);
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t LocalCount(TTarkoDWSyncThread& thread, const std::string& sql) {
  return CountOr0(thread.GetLocalValue(sql));
}

bool BraceBareGuidsIfAny(TTarkoDWSyncThread& thread, const std::string& table,
                         const std::string& guid) {
  if (LocalCount(thread, CountBareGuidsSql(table, guid)) == 0) return false;
  thread.ShowHospitalWrite(
      "Braced",
      thread.WriteHospitalRows(BraceBareGuidsSql(table, guid, thread.KeepOnUpdateColumns(table)),
                               true),
      "GUID value(s)", table);
  return true;
}

SplitProgressFn SplitProgressLines(TTarkoDWSyncThread& thread) {
  // The callback holds a reference to the thread and must not outlive it.
  return [&thread](size_t entries, int64_t lowerHalfRows) {
    thread.LogTableStatus("Current Split count : " + std::to_string(entries) +
                          " Row size : " + std::to_string(lowerHalfRows));
  };
}

void FinishSplitTable(TTarkoDWSyncThread& thread, const SplitTable& table,
                      std::vector<KeyRange> ranges, bool compare, const std::string& lowLiteral,
                      const std::string& highLiteral) {
  // A table that narrows compares its ranges in narrowing's first level, cut into sub-ranges:
  // one pass over the table on each server instead of the range signatures and then a second
  // pass over the differing ranges.
  if (compare && thread.FNarrowMaxRows <= 0) ranges = thread.DifferingSplitRanges(table, ranges);
  // A stop during the comparison ends here, before the deletes in TransferSplitRanges.
  if (thread.Terminated()) return;
  ranges = thread.NarrowSplitRanges(table, ranges);  // unchanged unless the table narrows
  if (thread.Terminated()) return;
  TransferSplitRanges(thread, table, ranges, lowLiteral, highLiteral);
}

void TransferSplitRanges(TTarkoDWSyncThread& thread, const SplitTable& table,
                         const std::vector<KeyRange>& ranges, const std::string& lowLiteral,
                         const std::string& highLiteral) {
  const std::string database = WarehouseDatabase(thread.FHospitalCode);
  const std::string warehouse = WarehouseTable(thread.FHospitalCode, table.table);
  const std::string k = QuoteName(table.key.column);
  thread.ExecDWRemoteSQL(database, "delete from  " + warehouse + " where " + k + "<" + lowLiteral);
  thread.ExecDWRemoteSQL(database, "delete from  " + warehouse + " where " + k + ">" + highLiteral);
  for (size_t i = 0; i < ranges.size() && !thread.Terminated(); ++i)
    thread.TransferSplitRange(table, ranges[i], i, ranges.size());
}

}  // namespace tarko::sync
