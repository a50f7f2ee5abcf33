#include "sync/narrow_first_pass.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "dataaccess/packet/value_convert.h"
#include "sync/narrow_sql.h"
#include "sync/signature_sql.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"

namespace tarko::sync::narrow {
namespace {

// The sum of the cell's values mod 2^64: adds up over any split of the rows.
constexpr const char* kCellSig = "cast(mod(s, 18446744073709551616) as char) as sig";

// Lower halves at least this many keys wide are tested as a tree (IntervalsCondition).
constexpr int64_t kTreeFromWidth = 32;

std::string Signed(int64_t v) {
  return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
}

int64_t Width(int shift) {
  return int64_t{1} << shift;
}

std::string CellExpression(const std::string& keyColumn, const BinaryGrid& grid) {
  return "(" + QuoteName(keyColumn) + " - " + Signed(grid.origin) + ") div " +
         std::to_string(Width(grid.shift));
}

// Per cell of the rows of `table` (restricted by `where`, which may be empty): g, cc and s, the
// exact sum of the values, then `extra`.
std::string CellSums(const std::string& table, const std::string& columns,
                     const std::string& keyColumn, const BinaryGrid& grid, const std::string& where,
                     const std::string& extra = {}) {
  return "select " + CellExpression(keyColumn, grid) + " as g, count(*) as cc, sum(" +
         RowValueExpression(columns) + ") as s" + extra + " from " + table +
         (where.empty() ? std::string() : " where " + where) + " group by g";
}

size_t FieldOf(const packet::DataPacket& answer, const char* name) {
  const int at = answer.fieldIndex(name);
  if (at < 0) throw std::runtime_error(std::string("Narrow answer without column ") + name);
  return static_cast<size_t>(at);
}

bool IsNull(const packet::Value& v) {
  return std::holds_alternative<std::monostate>(v);
}

uint64_t ParseSig(const packet::Value& v) {
  const WideInt wide = ParseWide(packet::ValueToText(v));
  if (wide < 0 || (wide >> 64) != 0)
    throw std::runtime_error("Narrow signature out of range : " + packet::ValueToText(v));
  return static_cast<uint64_t>(wide);
}

// The columns of a cell row (g, cc, sig) in a pass's or a level's answer.
struct CellColumns {
  size_t g, cc, sig;
  explicit CellColumns(const packet::DataPacket& answer)
      : g(FieldOf(answer, "g")), cc(FieldOf(answer, "cc")), sig(FieldOf(answer, "sig")) {}
  void Add(Cells& cells, const packet::DataPacket& answer, size_t row) const {
    cells[ValueToInt64(answer.value(row, g))] = {ValueToInt64(answer.value(row, cc)),
                                                 ParseSig(answer.value(row, sig))};
  }
};

std::string WideText(WideInt v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  for (; v != 0; v /= 10) {
    const auto digit = static_cast<int>(v % 10);
    digits += static_cast<char>('0' + (negative ? -digit : digit));
  }
  if (negative) digits += '-';
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

RowSums& RowSums::operator+=(const RowSums& other) {
  rows += other.rows;
  sum += other.sum;
  return *this;
}

RowSums& RowSums::operator-=(const RowSums& other) {
  rows -= other.rows;
  sum -= other.sum;
  return *this;
}

bool RowSums::Negative() const {
  return rows < 0 || sum < 0;
}

std::string RowSums::Text() const {
  return rows <= 0 ? std::string() : WideText(sum);
}

WideInt ParseWide(const std::string& text) {
  size_t at = text.starts_with('-') ? 1 : 0;
  if (at == text.size() || text.size() - at > 38)
    throw std::runtime_error("Not a whole number : " + text);
  WideInt v = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') throw std::runtime_error("Not a whole number : " + text);
    v = v * 10 + (c - '0');
  }
  return text.starts_with('-') ? -v : v;
}

BinaryGrid FirstPassGrid(int64_t lo, int64_t hi, int64_t rowsPerCell, int64_t maxCells) {
  BinaryGrid grid;
  grid.origin = lo;
  const int64_t span = std::max<int64_t>(1, hi - lo + 1);
  const int64_t least = std::max<int64_t>({1, rowsPerCell, (span + maxCells - 1) / maxCells});
  while (Width(grid.shift) < least && grid.shift < 62) ++grid.shift;
  return grid;
}

std::string FirstPassSql(const std::string& table, const std::string& columns,
                         const std::string& keyColumn, const BinaryGrid& grid,
                         const std::string& guidColumn) {
  // The GUID repair's own counts, taken in this pass instead of another read of the table.
  const std::string g = guidColumn.empty() ? std::string() : QuoteName(guidColumn);
  // A braced value (38 bytes, "{" first) needs nothing: tested first, it spares most rows the
  // comparison with '' under the column's collation. A count adds up cheaper than a sum.
  const std::string guidSum = g.empty() ? std::string()
                                        : ", count(if(length(" + g + ") = 38 and ascii(" + g +
                                              ") = 123, null, if(" + g + " is null or " + g +
                                              " = '' or length(" + g + ") = 36, 1, null))) as gf";
  // The rollup row is told apart in an outer select: MariaDB does not null the group column
  // inside expressions of the grouping select itself. One column of totals: a NULL per cell.
  const std::string totals =
      ", if(g is null, concat_ws(',', s" + std::string(g.empty() ? "" : ", gf") + "), null) as t";
  // Cells are summed by a hash grouping first and the rollup runs over the cells only: a rollup
  // straight over the rows sorts every row of the table by its cell. The count stays an integer
  // (a sum is a decimal, a larger answer).
  return "select g, cc, " + std::string(kCellSig) + totals +
         " from (select g, cast(sum(cc) as signed) as cc, sum(s) as s" +
         (g.empty() ? std::string() : ", sum(gf) as gf") + " from (" +
         CellSums(table, columns, keyColumn, grid, {}, guidSum) +
         " order by null) cells group by g with rollup) first_cells";
}

FirstPass ReadFirstPass(const packet::DataPacket& answer) {
  FirstPass pass;
  if (answer.rowCount() == 0) return pass;
  const CellColumns columns(answer);
  const size_t totals = FieldOf(answer, "t");
  for (size_t r = 0; r < answer.rowCount(); ++r) {
    if (!IsNull(answer.value(r, columns.g))) {
      columns.Add(pass.cells, answer, r);
      continue;
    }
    pass.total.rows = ValueToInt64(answer.value(r, columns.cc));
    const std::string text = packet::ValueToText(answer.value(r, totals));
    const size_t comma = text.find(',');
    pass.total.sum = ParseWide(text.substr(0, comma));
    if (comma != std::string::npos) pass.guidsToFill = TextToInt64(text.substr(comma + 1));
  }
  return pass;
}

std::string LowerHalvesSql(const std::string& table, const std::string& columns,
                           const std::string& keyColumn, const BinaryGrid& grid,
                           const std::vector<int64_t>& parents) {
  std::vector<Interval> halves;
  halves.reserve(parents.size());
  for (int64_t parent : parents) {
    const int64_t lo = grid.origin + 2 * parent * Width(grid.shift);
    halves.push_back({lo, lo + Width(grid.shift) - 1});
  }
  // Wide halves are read by the thousand rows: worth the tree's longer text.
  const std::string where = IntervalsCondition(
      QuoteName(keyColumn), std::move(halves),
      Width(grid.shift) >= kTreeFromWidth ? IntervalForm::Tree : IntervalForm::Listed);
  return "select g, cc, " + std::string(kCellSig) + " from (" +
         CellSums(table, columns, keyColumn, grid, where) + ") lower_cells";
}

Cells ReadCells(const packet::DataPacket& answer) {
  Cells cells;
  if (answer.rowCount() == 0) return cells;
  const CellColumns columns(answer);
  for (size_t r = 0; r < answer.rowCount(); ++r) columns.Add(cells, answer, r);
  return cells;
}

size_t CellsInEither(const Cells& local, const Cells& remote) {
  size_t both = 0;
  for (const auto& cell : local) both += remote.count(cell.first);
  return local.size() + remote.size() - both;
}

std::string RowSumsSql(const std::string& table, const std::string& columns,
                       const std::string& condition) {
  return "select count(*) as cc, cast(sum(" + RowValueExpression(columns) +
         ") as char) as t from " + table + " where " + condition;
}

RowSums ReadRowSums(const packet::DataPacket& answer) {
  RowSums sums;
  if (answer.rowCount() == 0) throw std::runtime_error("Narrow sums without a row");
  sums.rows = ValueToInt64(answer.value(0, FieldOf(answer, "cc")));
  if (sums.rows == 0) return sums;
  sums.sum = ParseWide(packet::ValueToText(answer.value(0, FieldOf(answer, "t"))));
  return sums;
}

std::vector<DifferingCell> DifferingCells(const Cells& local, const Cells& remote) {
  std::vector<DifferingCell> differing;
  auto l = local.begin();
  auto r = remote.begin();
  while (l != local.end() || r != remote.end()) {
    DifferingCell cell;
    if (r == remote.end() || (l != local.end() && l->first < r->first)) {
      cell = {l->first, l->second, {}};
      ++l;
    } else if (l == local.end() || r->first < l->first) {
      cell = {r->first, {}, r->second};
      ++r;
    } else {
      cell = {l->first, l->second, r->second};
      ++l;
      ++r;
    }
    if (!(cell.local == cell.remote)) differing.push_back(cell);
  }
  return differing;
}

std::vector<DifferingCell> DifferingHalves(const std::vector<DifferingCell>& parents,
                                           const Cells& localLower, const Cells& remoteLower) {
  const auto lower = [](const Cells& cells, int64_t cell) {
    const auto at = cells.find(cell);
    return at == cells.end() ? CellSig{} : at->second;
  };
  const auto upper = [](const CellSig& whole, const CellSig& low) {
    return CellSig{whole.rows - low.rows, whole.sig - low.sig};  // mod 2^64
  };
  std::vector<DifferingCell> differing;
  for (const DifferingCell& p : parents) {
    const DifferingCell low{2 * p.cell, lower(localLower, 2 * p.cell),
                            lower(remoteLower, 2 * p.cell)};
    const DifferingCell high{2 * p.cell + 1, upper(p.local, low.local),
                             upper(p.remote, low.remote)};
    if (high.local.rows < 0 || high.remote.rows < 0)
      throw std::runtime_error("Narrow halves hold more rows than their cell");
    for (const DifferingCell& half : {low, high})
      if (!(half.local == half.remote)) differing.push_back(half);
  }
  return differing;
}

bool SendWhole(const DifferingCell& cell, int shift, int64_t maxRows) {
  return shift == 0 || cell.local.rows == 0 || cell.remote.rows == 0 ||
         std::max(cell.local.rows, cell.remote.rows) <= maxRows;
}

Piece CellPiece(const BinaryGrid& grid, const DifferingCell& cell, int64_t lo, int64_t hi) {
  Piece piece;
  piece.lo = std::max(lo, grid.origin + cell.cell * Width(grid.shift));
  piece.hi = std::min(hi, grid.origin + (cell.cell + 1) * Width(grid.shift) - 1);
  piece.rows = std::max(cell.local.rows, cell.remote.rows);
  return piece;
}

}  // namespace tarko::sync::narrow
