/*
 * Turns each level's grouped answers into the next step of the walk. PlanLevel lays one grid over
 * the open pieces, and CompareLevel pairs the two sides' groups of that grid by parent text and
 * cell number. Its `again` list is input for the next PlanLevel, its `send` list for BatchPieces.
 * CompareLevel rebuilds cell bounds from the grid, so it needs the same grid the answers were
 * grouped with.
 */
#include "sync/narrow_levels.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace tarko::sync::narrow {
namespace {

// Width of lo..hi, at least 1 (spans are far below the int64 range).
int64_t WidthOf(const Piece& p) {
  return p.hi - p.lo + 1;
}

using CellKey = std::pair<std::string, int64_t>;

// The map points into `groups`, which must outlive it.
std::map<CellKey, const Group*> ByCell(const std::vector<Group>& groups) {
  std::map<CellKey, const Group*> cells;
  for (const Group& g : groups) cells[{g.parent, g.cell}] = &g;
  return cells;
}

}  // namespace

Grid PlanLevel(const std::vector<Piece>& pieces) {
  if (pieces.empty()) return {};
  Grid grid;
  grid.origin = pieces.front().lo;
  int64_t widest = 1;
  for (const Piece& p : pieces) {
    grid.origin = std::min(grid.origin, p.lo);
    widest = std::max(widest, WidthOf(p));
  }
  // Rounds up so that kFanOut cells cover the widest piece: 100 values give (100 + 15) / 16 = 7,
  // and 16 * 7 = 112.
  grid.width = std::max<int64_t>(1, (widest + kFanOut - 1) / kFanOut);
  return grid;
}

LevelResult CompareLevel(const std::vector<Parent>& parents, const Grid& grid,
                         const std::vector<Group>& local, const std::vector<Group>& remote,
                         int64_t maxRows, bool lastLevel) {
  std::map<std::string, size_t> parentOf;
  for (size_t i = 0; i < parents.size(); ++i) parentOf.emplace(parents[i].group, i);
  const auto localCells = ByCell(local);
  const auto remoteCells = ByCell(remote);
  // Union of both sides' cells; a side without rows stays null, but never both.
  std::map<CellKey, std::pair<const Group*, const Group*>> cells;
  for (const auto& [key, g] : localCells) cells[key].first = g;
  for (const auto& [key, g] : remoteCells) cells[key].second = g;

  LevelResult result;
  for (const auto& [key, sides] : cells) {
    ++result.compared;
    const auto [mine, theirs] = sides;
    if (mine && theirs && mine->sig == theirs->sig && mine->rows == theirs->rows) continue;
    ++result.differing;
    const auto parent = parentOf.find(key.first);
    if (parent == parentOf.end())
      throw std::runtime_error("Narrow answer names an unknown range : " + key.first);
    // With origin 1000 and width 7, cell 3 is 1021..1027; sides holding 1022..1025 and 1024..1026
    // narrow it to 1022..1026.
    const int64_t cellLo = grid.origin + key.second * grid.width;
    const int64_t cellHi = cellLo + grid.width - 1;
    Piece piece;
    piece.parent = parent->second;
    piece.lo =
        std::max(cellLo, std::min(mine ? mine->lo : theirs->lo, theirs ? theirs->lo : mine->lo));
    piece.hi =
        std::min(cellHi, std::max(mine ? mine->hi : theirs->hi, theirs ? theirs->hi : mine->hi));
    piece.rows = std::max(mine ? mine->rows : 0, theirs ? theirs->rows : 0);
    // A single value cannot be cut further, so it goes out even above maxRows.
    const bool small = piece.rows <= maxRows || piece.lo >= piece.hi;
    (small || lastLevel ? result.send : result.again).push_back(piece);
  }
  return result;
}

std::vector<std::vector<Piece>> BatchPieces(const std::vector<Piece>& pieces, int64_t rowsPerBatch,
                                            size_t piecesPerBatch) {
  std::vector<std::vector<Piece>> batches;
  int64_t rows = 0;
  for (const Piece& p : pieces) {
    // With a limit of 500, pieces of 300, 150, 100 and 700 rows become {300, 150}, {100}, {700}.
    if (batches.empty() || batches.back().size() >= piecesPerBatch ||
        (rows + p.rows > rowsPerBatch && !batches.back().empty())) {
      batches.emplace_back();
      rows = 0;
    }
    batches.back().push_back(p);
    rows += p.rows;
  }
  return batches;
}

}  // namespace tarko::sync::narrow
