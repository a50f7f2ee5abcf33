// The dispatcher's rules: which mode operation a table's list row and local row count select,
// and how often a failing table is restarted within one cycle.
#pragma once

#include <cstdint>
#include <string>

namespace tarko::sync {

enum class TableModeOperation {
  None,                // unknown mode id: the table is only counted, logged and checked
  IntegerKeySplit,     // split by an integer key, with maxRow
  FullTableGuidField,  // the whole small table matched by its GUID column
  ByDate,              // by date (param2 date column, param3 hospital-code column, min_date)
  ByHN,                // by hn buckets (param2 hospital-code column, param3 a whole number)
};

struct TableModeChoice {
  TableModeOperation operation = TableModeOperation::None;
  int maxRow = 0;  // IntegerKeySplit only
  bool operator==(const TableModeChoice&) const = default;
};

// `localRows`: the local row count read just before the mode runs.
TableModeChoice ChooseTableMode(int modeId, int64_t localRows, const std::string& tableName,
                                const std::string& param2);

// Restarts of a failing table within one cycle: attempt n + 1 follows failure n after
// PauseAfterFailure(n); after maxAttempts failures the table is given up for this cycle.
struct TableRestartPolicy {
  int maxAttempts = 5;
  int firstPauseMs = 1000;
  int maxPauseMs = 30000;

  // 1000, 2000, 4000, ... capped at maxPauseMs.
  int PauseAfterFailure(int failures) const;
  bool GiveUpAfter(int failures) const { return failures >= maxAttempts; }
};

}  // namespace tarko::sync
