// Narrowing in the split modes: the differing ranges are the parents; the differing sub-ranges
// go to the ranges' own transfer in batches, each a range whose condition selects its
// sub-ranges.
#include "dataaccess/packet/value_convert.h"
#include "sync/narrow_levels.h"
#include "sync/split_range_sql.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// A transfer reads both sides of its sub-ranges at once; these keep one read small.
constexpr int64_t kRowsPerTransfer = 500;
constexpr size_t kPiecesPerTransfer = 200;

narrow::Parent SplitParent(const SplitKey& key, const KeyRange& range, size_t index) {
  if (key.kind != SplitKeyKind::Integer)
    return narrow::WholeParent(narrow::ValueKind::Hashed, RangeCondition(key, range),
                               std::to_string(index));
  narrow::Parent parent;
  parent.condition = RangeCondition(key, range);
  parent.group = std::to_string(index);
  parent.lo = TextToInt64(range.lo);
  parent.hi = TextToInt64(range.hi);
  parent.intervalSelectsParent = true;
  return parent;
}

}  // namespace

std::vector<KeyRange> TTarkoDWSyncThread::NarrowSplitRanges(const SplitTable& t,
                                                            const std::vector<KeyRange>& ranges) {
  if (ranges.empty() || FNarrowMaxRows <= 0) return ranges;
  const bool integer = t.key.kind == SplitKeyKind::Integer;
  NarrowRequest request;
  request.statement = {
      t.table,
      t.columns,
      {t.key.column, integer ? narrow::ValueKind::Integer : narrow::ValueKind::Hashed},
      RangeIndexExpression(t.key, ranges)};
  request.warehouse = "dw_" + FHospitalCode + "." + t.table;
  request.maxRows = FNarrowMaxRows;
  for (size_t i = 0; i < ranges.size(); ++i)
    request.parents.push_back(SplitParent(t.key, ranges[i], i));

  const std::vector<narrow::Piece> send = NarrowDifferences(request);
  std::vector<KeyRange> narrowed;
  for (const std::vector<narrow::Piece>& batch :
       narrow::BatchPieces(send, kRowsPerTransfer, kPiecesPerTransfer)) {
    KeyRange range;
    range.lo = integer ? std::to_string(batch.front().lo) : ranges[batch.front().parent].lo;
    range.hi = integer ? std::to_string(batch.back().hi) : ranges[batch.back().parent].hi;
    range.condition = narrow::PiecesCondition(request.statement.key, request.parents, batch);
    narrowed.push_back(std::move(range));
  }
  return narrowed;
}

}  // namespace tarko::sync
