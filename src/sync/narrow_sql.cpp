/*
 * Builds the SQL text of narrowing and reads its answers, running no statement itself and keeping
 * no state between calls. For one level, LevelSql turns the sub-ranges into a where condition
 * through PiecesCondition and groups the rows by parent and cell; ReadGroups then turns the answer
 * into Group records. Conditions grow from the inside out: intervals are merged, written as a list
 * or a tree, then or-ed with the sub-ranges that need their parent's condition. PiecesCondition
 * also selects rows for transfers and deletes, so changing it affects more than the comparison.
 */
#include "sync/narrow_sql.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "dataaccess/packet/value_convert.h"
#include "sync/signature_sql.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"

namespace tarko::sync::narrow {
namespace {

// Brackets keep a minus sign apart from the operator before it: an origin of -5 gives "- (-5)".
std::string Signed(int64_t v) {
  return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v);
}

// Callers cast the result to size_t, so a negative index has to stop here before it becomes a huge
// one.
int FieldOf(const packet::DataPacket& answer, const char* name) {
  const int at = answer.fieldIndex(name);
  if (at < 0) throw std::runtime_error(std::string("Narrow answer without column ") + name);
  return at;
}

}  // namespace

Parent WholeParent(ValueKind kind, std::string condition, std::string group) {
  Parent p;
  p.condition = std::move(condition);
  p.group = std::move(group);
  p.lo = kind == ValueKind::Integer ? kIntegerLow : kHashedLow;
  p.hi = kind == ValueKind::Integer ? kIntegerHigh : kHashedHigh;
  return p;
}

// Twelve hex digits are 48 bits. conv returns text, and the cast makes it a signed number, so
// comparing it and subtracting the origin are numeric.
std::string ValueExpression(const Key& key) {
  if (key.kind == ValueKind::Integer) return QuoteName(key.column);
  return "cast(conv(left(md5(" + QuoteName(key.column) + "),12),16,10) as signed)";
}

std::string PieceCondition(const Key& key, const Parent& parent, const Piece& piece) {
  const std::string interval =
      ValueExpression(key) + " between " + Signed(piece.lo) + " and " + Signed(piece.hi);
  if (parent.intervalSelectsParent) return interval;
  // The parent's condition may contain "or", which binds weaker than "and"; without its brackets
  // the interval would limit only the last term.
  return "(" + parent.condition + ") and " + interval;
}

namespace {

// `value` in one of the sorted, disjoint intervals [first, last). Split at the middle interval's
// lower bound b: every interval on the left lies below it, and a row of the right half fails
// "value < b" at once. The leaves are exact, so no bound is needed on the right.
std::string IntervalTree(const std::string& value, const std::vector<Interval>& intervals,
                         size_t first, size_t last) {
  if (last - first == 1)
    return value + " between " + Signed(intervals[first].lo) + " and " +
           Signed(intervals[first].hi);
  // Needs at least one interval, as an empty span would never reach a leaf. For 1..2, 5..6 and
  // 9..9 the middle is index 1, giving "(v<5 and v between 1 and 2 or (v<9 and v between 5 and 6
  // or v between 9 and 9))".
  const size_t middle = first + (last - first) / 2;
  return "(" + value + "<" + Signed(intervals[middle].lo) + " and " +
         IntervalTree(value, intervals, first, middle) + " or " +
         IntervalTree(value, intervals, middle, last) + ")";
}

std::vector<Interval> Merged(std::vector<Interval> intervals) {
  std::sort(intervals.begin(), intervals.end(),
            [](const Interval& a, const Interval& b) { return a.lo < b.lo; });
  std::vector<Interval> merged{intervals.front()};
  for (size_t i = 1; i < intervals.size(); ++i) {
    Interval& last = merged.back();
    const Interval& next = intervals[i];
    // Touching intervals join too, as no integer lies between them: 1..4 and 5..9 become 1..9. The
    // test for the maximum comes first because last.hi + 1 would overflow there.
    if (last.hi == std::numeric_limits<int64_t>::max() || next.lo <= last.hi + 1)
      last.hi = std::max(last.hi, next.hi);
    else
      merged.push_back(next);
  }
  return merged;
}

}  // namespace

std::string IntervalsCondition(const std::string& value, std::vector<Interval> intervals,
                               IntervalForm form) {
  if (intervals.empty()) throw std::logic_error("No interval to select");
  const std::vector<Interval> merged = Merged(std::move(intervals));
  // A single leaf carries no brackets of its own, unlike a tree of two or more intervals, so they
  // are added here.
  if (merged.size() == 1) return "(" + IntervalTree(value, merged, 0, 1) + ")";
  if (form == IntervalForm::Tree) return IntervalTree(value, merged, 0, merged.size());
  std::string out = "(";
  for (size_t i = 0; i < merged.size(); ++i)
    out += (i > 0 ? " or (" : "(") + IntervalTree(value, merged, i, i + 1) + ")";
  return out + ")";
}

std::string PiecesCondition(const Key& key, const std::vector<Parent>& parents,
                            const std::vector<Piece>& pieces, IntervalForm form) {
  if (pieces.empty()) throw std::logic_error("No sub-range to select");
  std::vector<Interval> alone;
  std::vector<std::string> terms;
  for (const Piece& p : pieces) {
    const Parent& parent = parents.at(p.parent);
    if (parent.intervalSelectsParent)
      alone.push_back({p.lo, p.hi});
    else
      terms.push_back("(" + PieceCondition(key, parent, p) + ")");
  }
  // Only intervals that stand without a parent condition can be merged; the other sub-ranges each
  // keep their own term.
  if (terms.empty()) return IntervalsCondition(ValueExpression(key), std::move(alone), form);
  std::string out = "(";
  if (!alone.empty()) out += IntervalsCondition(ValueExpression(key), std::move(alone), form);
  // A size above 1 means something already follows the opening bracket, so "or" is needed.
  for (const std::string& term : terms) out += (out.size() > 1 ? " or " : "") + term;
  return out + ")";
}

// With origin 100 and width 16, key 137 falls in cell 37 div 16 = 2. The origin must not lie above
// a selected value: div rounds towards zero, so values just below it would share cell 0.
std::string LevelSql(const LevelStatement& s, const std::vector<Parent>& parents,
                     const std::vector<Piece>& pieces, const Grid& grid) {
  const std::string value = ValueExpression(s.key);
  // Materialized (the LIMIT): the key's value is computed once per row, not once per use.
  return std::string(kSignatureInMemoryPrefix) +
         "select p, g, cast(mod(sum(h), 18446744073709551616) as char) as sig, count(*) as cc, "
         "min(v) as vlo, max(v) as vhi from (select " +
         s.parentExpression + " as p, (" + value + " - " + Signed(grid.origin) + ") div " +
         std::to_string(grid.width) + " as g, " + value + " as v, " +
         RowValueExpression(s.columns) + " as h from " + s.table + " where " +
         PiecesCondition(s.key, parents, pieces, IntervalForm::Tree) +
         std::string(kSignatureNoMergeLimit) + ") narrow_rows group by p, g order by p, g";
}

std::vector<Group> ReadGroups(const packet::DataPacket& answer) {
  std::vector<Group> groups;
  // Returns before the columns are looked up, so an answer without rows never throws.
  if (answer.rowCount() == 0) return groups;
  const auto p = static_cast<size_t>(FieldOf(answer, "p"));
  const auto g = static_cast<size_t>(FieldOf(answer, "g"));
  const auto sig = static_cast<size_t>(FieldOf(answer, "sig"));
  const auto cc = static_cast<size_t>(FieldOf(answer, "cc"));
  const auto lo = static_cast<size_t>(FieldOf(answer, "vlo"));
  const auto hi = static_cast<size_t>(FieldOf(answer, "vhi"));
  groups.reserve(answer.rowCount());
  for (size_t r = 0; r < answer.rowCount(); ++r) {
    Group group;
    group.parent = packet::ValueToText(answer.value(r, p));
    group.cell = ValueToInt64(answer.value(r, g));
    // Stays text because a sum mod 2^64 can exceed the int64_t range.
    group.sig = packet::ValueToText(answer.value(r, sig));
    group.rows = ValueToInt64(answer.value(r, cc));
    group.lo = ValueToInt64(answer.value(r, lo));
    group.hi = ValueToInt64(answer.value(r, hi));
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace tarko::sync::narrow
