// Statements of narrowing: a differing range, day or bucket (a parent) is cut into sub-ranges
// of a number computed from the key, and all sub-ranges of one level are compared with one
// grouped signature query per server.
//
// The number of a row ("narrow value"): the key itself for an integer key; for any other key
// the first 48 bits of md5(key) as a signed integer, which spreads the keys evenly and needs no
// order of the key's own type. A sub-range is a parent and an inclusive interval of that number.
// The row values are those of the table signatures (signature_sql.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"

namespace tarko::sync::narrow {

enum class ValueKind {
  Integer,  // an integer key column: its own value, so a sub-range is an index range
  Hashed,   // any other key: 48 bits of md5 of its text
};

struct Key {
  std::string column;  // a name, quoted where statements use it
  ValueKind kind = ValueKind::Hashed;
};

// The narrow values every row can have.
inline constexpr int64_t kHashedLow = 0;
inline constexpr int64_t kHashedHigh = (int64_t{1} << 48) - 1;
// Integer keys are 32-bit columns; this span holds them with room for the arithmetic.
inline constexpr int64_t kIntegerLow = -(int64_t{1} << 40);
inline constexpr int64_t kIntegerHigh = int64_t{1} << 40;

// A differing range, day or bucket as its mode knows it.
struct Parent {
  std::string condition;    // selects its rows, the same text on both servers
  std::string group;        // what the level's parent expression gives for its rows
  int64_t lo = kHashedLow;  // narrow values its rows can have
  int64_t hi = kHashedHigh;
  // The interval alone selects the parent's rows (an integer key range): its condition is left
  // out of the sub-range conditions.
  bool intervalSelectsParent = false;
};

// The parent of the given kind of key with every possible narrow value.
Parent WholeParent(ValueKind kind, std::string condition, std::string group);

// A sub-range: the parent's rows whose narrow value lies in lo..hi.
struct Piece {
  size_t parent = 0;
  int64_t lo = 0;
  int64_t hi = 0;
  int64_t rows = 0;  // the larger of the two sides' row counts, once compared
};

// The narrow value of a row, as an SQL expression.
std::string ValueExpression(const Key& key);
// The condition of one sub-range.
std::string PieceCondition(const Key& key, const Parent& parent, const Piece& piece);
// An inclusive interval of narrow values.
struct Interval {
  int64_t lo = 0;
  int64_t hi = 0;
};
// How a statement tests its intervals. Listed: joined with "or", the shortest text, which the
// server tests term by term on every row it reads. Tree: split at the middle interval's lower
// bound, level by level, so a row meets about log2(n) bounds: for statements that read many
// rows per interval (range access reads only the intervals' rows either way).
enum class IntervalForm { Listed, Tree };
// `value` in any of `intervals` (not empty; any order, may touch or overlap, merged and sorted
// first), in brackets.
std::string IntervalsCondition(const std::string& value, std::vector<Interval> intervals,
                               IntervalForm form);
// The sub-ranges' condition, in brackets (pieces not empty): the intervals of pieces whose
// parent the interval alone selects as IntervalsCondition, or-ed with the other pieces'
// conditions.
std::string PiecesCondition(const Key& key, const std::vector<Parent>& parents,
                            const std::vector<Piece>& pieces,
                            IntervalForm form = IntervalForm::Listed);

// The cells of one level: cell = (value - origin) div width.
struct Grid {
  int64_t origin = 0;
  int64_t width = 1;
};

// One level's statement for `table` (named as its server needs it): per parent (`parentExpression`
// gives its group text) and cell, columns p, g, sig (the row values' sum mod 2^64), cc (rows), vlo
// and vhi (the smallest and largest narrow value), over the rows of `pieces`.
struct LevelStatement {
  std::string table;    // quoted
  std::string columns;  // signature column list
  Key key;
  std::string parentExpression;
};
std::string LevelSql(const LevelStatement& s, const std::vector<Parent>& parents,
                     const std::vector<Piece>& pieces, const Grid& grid);

// One answer row of a level.
struct Group {
  std::string parent;
  int64_t cell = 0;
  std::string sig;
  int64_t rows = 0;
  int64_t lo = 0;
  int64_t hi = 0;
};
// The rows of a level's answer; throws std::runtime_error when a column is missing.
std::vector<Group> ReadGroups(const packet::DataPacket& answer);

}  // namespace tarko::sync::narrow
