/*
 * Turns a table's mode id, row count, name and param2 into an operation with its slice limit, and
 * a failure count into the pause before the next attempt, keeping no state between calls.
 */
#include "sync/table_mode_rules.h"

#include <algorithm>
#include <stdexcept>

#include "sync/table_values.h"

namespace tarko::sync {
namespace {

constexpr int kSmallTableRows = 500;
constexpr int kDefaultMaxRow = 1500;
constexpr int kSmallSliceMaxRow = 200;
constexpr int kSmallSliceRows = 1000;

// param2 as a slice row limit: a whole number above 0, else the default.
int SliceLimitOf(const std::string& param2) {
  try {
    const int64_t v = TextToInt64(param2);
    // "0", "-5" or a number above INT32_MAX falls through to 1500, so the cast never cuts a value
    // short.
    if (v > 0 && v <= INT32_MAX) return static_cast<int>(v);
  } catch (const std::invalid_argument&) {
  }
  return kDefaultMaxRow;
}

}  // namespace

TableModeChoice ChooseTableMode(int modeId, int64_t localRows, const std::string& tableName,
                                const std::string& param2) {
  switch (modeId) {
    case 1:
      if (localRows > kSmallTableRows) return {TableModeOperation::IntegerKeySplit, kDefaultMaxRow};
      return {TableModeOperation::FullTableGuidField, 0};
    case 2:
      // 999 rows give slices of 200 and param2 is ignored; 1000 rows, or a name containing
      // lower-case "image", use param2.
      if (localRows < kSmallSliceRows && tableName.find("image") == std::string::npos)
        return {TableModeOperation::IntegerKeySplit, kSmallSliceMaxRow};
      return {TableModeOperation::IntegerKeySplit, SliceLimitOf(param2)};
    case 3:
      return {TableModeOperation::ByDate, 0};
    case 4:
      return {TableModeOperation::ByHN, 0};
    default:
      return {TableModeOperation::None, 0};
  }
}

int TableRestartPolicy::PauseAfterFailure(int failures) const {
  int64_t pause = firstPauseMs;
  // Failure 3 gives 4000; failure 6 reaches 32000 and is cut to 30000. Stopping at the cap keeps a
  // large count from overflowing.
  for (int i = 1; i < failures && pause < maxPauseMs; ++i) pause *= 2;
  return static_cast<int>(std::min<int64_t>(pause, maxPauseMs));
}

}  // namespace tarko::sync
