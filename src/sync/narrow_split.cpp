// Narrowing in the split modes: the differing ranges are the parents; the differing sub-ranges
// go to the ranges' own transfer in batches, each a range whose condition selects its
// sub-ranges.
#include "dataaccess/packet/value_convert.h"
#include "sync/narrow_levels.h"
#include "sync/split_mode_steps.h"
#include "sync/split_range_sql.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// A transfer reads both sides of its sub-ranges at once; these keep one read small.
constexpr int64_t kRowsPerTransfer = 500;
constexpr size_t kPiecesPerTransfer = 200;

// The bound of a transfer range as text. Without parent ranges it is the sub-range's own number,
// which is a key value for integer keys only. A hashed sub-range holds md5 numbers, so its bound
// comes from the key range it was cut from.
std::string PieceBound(const std::vector<KeyRange>& parentRanges, const narrow::Piece& piece,
                       bool low) {
  if (parentRanges.empty()) return std::to_string(low ? piece.lo : piece.hi);
  const KeyRange& range = parentRanges.at(piece.parent);
  return low ? range.lo : range.hi;
}

narrow::Parent SplitParent(const SplitKey& key, const KeyRange& range, size_t index) {
  // The range's bounds say nothing about md5 numbers, so this parent spans all 48 bits and its
  // condition has to stay in every sub-range's condition.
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
  request.name = t.table;
  request.statement = {
      QuoteName(t.table),
      t.columns,
      {t.key.column, integer ? narrow::ValueKind::Integer : narrow::ValueKind::Hashed},
      RangeIndexExpression(t.key, ranges)};
  request.warehouse = WarehouseTable(FHospitalCode, t.table);
  request.maxRows = FNarrowMaxRows;
  // Position i is both the parent's group text and the index that Piece::parent carries, so
  // parents and ranges must keep the same order.
  for (size_t i = 0; i < ranges.size(); ++i)
    request.parents.push_back(SplitParent(t.key, ranges[i], i));

  return NarrowedTransferRanges(request.statement.key, request.parents, NarrowDifferences(request),
                                integer ? std::vector<KeyRange>{} : ranges);
}

// Sub-ranges must come in ascending order, since a batch takes its low bound from its first one
// and its high bound from its last. Integer sub-ranges 10..19 and 40..49 in one batch give the
// bounds 10 and 49, and only the condition leaves out 20..39. An empty send gives no ranges.
std::vector<KeyRange> NarrowedTransferRanges(const narrow::Key& key,
                                             const std::vector<narrow::Parent>& parents,
                                             const std::vector<narrow::Piece>& send,
                                             const std::vector<KeyRange>& parentRanges) {
  std::vector<KeyRange> narrowed;
  for (const std::vector<narrow::Piece>& batch :
       narrow::BatchPieces(send, kRowsPerTransfer, kPiecesPerTransfer))
    narrowed.push_back({PieceBound(parentRanges, batch.front(), true),
                        PieceBound(parentRanges, batch.back(), false),
                        narrow::PiecesCondition(key, parents, batch)});
  return narrowed;
}

}  // namespace tarko::sync
