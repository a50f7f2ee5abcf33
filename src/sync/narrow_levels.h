// The level-by-level walk of narrowing, without servers: which cells a level compares, which of
// its sub-ranges still differ and are cut again, which are small enough to send, and how the
// sub-ranges to send are gathered into transfers.
#pragma once

#include <cstdint>
#include <vector>

#include "sync/narrow_sql.h"

namespace tarko::sync::narrow {

// Sub-ranges a differing sub-range is cut into, at most.
inline constexpr int64_t kFanOut = 16;
// Levels at most; a sub-range still differing after the last one is sent as it is.
inline constexpr int kMaxLevels = 24;

// The cells of the next level: one width for all, the widest piece cut into about kFanOut cells.
// A narrower piece may stay one cell for a level or two; the width shrinks by kFanOut every level
// (the widest piece's cells are at most that wide), so each piece is cut in its turn, and no level
// gives any piece more than about kFanOut cells (a width set by the narrowest piece would cut
// the wide ones into a cell per row).
Grid PlanLevel(const std::vector<Piece>& pieces);

// What one level found.
struct LevelResult {
  std::vector<Piece> again;  // still differing and larger than the limit: cut at the next level
  std::vector<Piece> send;   // differing, and at most `maxRows` rows (or one value wide)
  size_t compared = 0;       // sub-ranges compared (cells with rows on either side)
  size_t differing = 0;      // of them, the ones whose sides differ
};

// Compares the two answers of a level. A cell that only one side has differs (rows deleted on
// the other side). A differing cell's sub-range is the cell narrowed to the values both sides
// hold there. `lastLevel` sends every differing sub-range.
LevelResult CompareLevel(const std::vector<Parent>& parents, const Grid& grid,
                         const std::vector<Group>& local, const std::vector<Group>& remote,
                         int64_t maxRows, bool lastLevel);

// The sub-ranges to send gathered in order into batches of at most `rowsPerBatch` rows (by the
// larger side's count) and `piecesPerBatch` sub-ranges; a larger sub-range is a batch alone.
std::vector<std::vector<Piece>> BatchPieces(const std::vector<Piece>& pieces, int64_t rowsPerBatch,
                                            size_t piecesPerBatch);

}  // namespace tarko::sync::narrow
