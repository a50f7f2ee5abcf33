// Narrowing of a table keyed by one integer column, from a single pass over the whole table.
//
// The first pass reads every row once per server and groups the rows into cells of the key span
// (cell = (key - origin) div width, the width a power of two). Each row counts with the table
// signature's 64-bit row value (signature_sql.h). Per cell the pass answers the row count and
// the values' sum mod 2^64; its rollup row carries the whole table's count and the exact sum, so
// the same pass is also the table's counted signature.
//
// A differing cell is halved level by level. Each level asks only for the lower halves of the
// differing cells: the upper half of a side is the cell minus its lower half, because counts and
// signatures add up. A half that differs is cut again until it holds at most the table's limit of
// rows, is one key wide, or has rows on one side only; those are sent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"
#include "sync/narrow_sql.h"

namespace tarko::sync::narrow {

__extension__ typedef __int128 WideInt;

// A row count and the exact sum of the same rows' values; they add and subtract exactly.
struct RowSums {
  int64_t rows = 0;
  WideInt sum = 0;

  RowSums& operator+=(const RowSums& other);
  RowSums& operator-=(const RowSums& other);
  bool Negative() const;
  // The sum in decimal as the servers write it; empty without rows.
  std::string Text() const;
};

// Reads a server's decimal text of a whole number (digits, optionally a leading minus sign);
// throws std::runtime_error on anything else.
WideInt ParseWide(const std::string& text);

// One cell of one side: rows and the additive signature.
struct CellSig {
  int64_t rows = 0;
  uint64_t sig = 0;
  bool operator==(const CellSig&) const = default;
};
using Cells = std::map<int64_t, CellSig>;

// The cells of a level: cell c covers origin + c * 2^shift .. origin + (c + 1) * 2^shift - 1.
struct BinaryGrid {
  int64_t origin = 0;
  int shift = 0;
};

// A grid over lo..hi with cells of a power-of-two width, about `rowsPerCell` keys each, and at
// most `maxCells` cells.
BinaryGrid FirstPassGrid(int64_t lo, int64_t hi, int64_t rowsPerCell, int64_t maxCells);

// `table` below is quoted (QuoteName, WarehouseTable); columns are names.

// The first pass: columns g, cc, sig per cell, and one rollup row (g NULL) with cc and t, the
// exact sum of the values.
// With `guidColumn`, t holds a fifth number: the rows whose GUID is missing or not braced.
std::string FirstPassSql(const std::string& table, const std::string& columns,
                         const std::string& keyColumn, const BinaryGrid& grid,
                         const std::string& guidColumn = {});
struct FirstPass {
  Cells cells;
  RowSums total;
  int64_t guidsToFill = 0;
};
FirstPass ReadFirstPass(const packet::DataPacket& answer);

// A level: the lower halves (at grid.shift, one less than the parents') of `parents`, which are
// cells one level up: columns g, cc, sig.
std::string LowerHalvesSql(const std::string& table, const std::string& columns,
                           const std::string& keyColumn, const BinaryGrid& grid,
                           const std::vector<int64_t>& parents);
Cells ReadCells(const packet::DataPacket& answer);
// Cells either side has rows in.
size_t CellsInEither(const Cells& local, const Cells& remote);

// The count and the exact sum (cc, t) of the rows that satisfy `condition`.
std::string RowSumsSql(const std::string& table, const std::string& columns,
                       const std::string& condition);
RowSums ReadRowSums(const packet::DataPacket& answer);

// A cell whose two sides differ.
struct DifferingCell {
  int64_t cell = 0;
  CellSig local;
  CellSig remote;
};

// The cells either side has and the two sides disagree on.
std::vector<DifferingCell> DifferingCells(const Cells& local, const Cells& remote);
// The differing halves of `parents` (cells one level up) from the lower halves' answers.
std::vector<DifferingCell> DifferingHalves(const std::vector<DifferingCell>& parents,
                                           const Cells& localLower, const Cells& remoteLower);

// Whether a differing cell is sent as it is rather than halved again.
bool SendWhole(const DifferingCell& cell, int shift, int64_t maxRows);
// Key interval of a cell, cut to lo..hi.
Piece CellPiece(const BinaryGrid& grid, const DifferingCell& cell, int64_t lo, int64_t hi);

}  // namespace tarko::sync::narrow
