#include "sync/split_range_sql.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "dataaccess/mysql/sql_text.h"
#include "sync/sql_names.h"

namespace tarko::sync {
namespace {

// Accepts only a complete number: unlike ParseWholeNumber, it throws on blanks or a leading plus.
int64_t BoundValue(const std::string& text) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return v;
}

// Index of the range holding the row among ranges [first, last], ranges[first] known to hold it
// unless a later one does: a binary search on the ranges' first keys.
std::string TextIndex(const std::string& column, const std::vector<KeyRange>& ranges, size_t first,
                      size_t last) {
  if (first == last) return std::to_string(first);
  // Rounding up keeps mid above first, so both halves shrink. For ranges 0 and 1, mid is 1 and the
  // text reads "if(k>=b,1,0)", with b the literal of range 1's lo.
  const size_t mid = (first + last + 1) / 2;
  return "if(" + column + ">=" + dataaccess::EngineStringLiteral(ranges[mid].lo) + "," +
         TextIndex(column, ranges, mid, last) + "," + TextIndex(column, ranges, first, mid - 1) +
         ")";
}

}  // namespace

std::string RangeCondition(const SplitKey& key, const KeyRange& range) {
  if (!range.condition.empty()) return "(" + range.condition + ")";
  const std::string k = QuoteName(key.column);
  switch (key.kind) {
    case SplitKeyKind::Integer:
      return k + " between " + range.lo + " and " + range.hi;
    case SplitKeyKind::NumericText: {
      const int64_t hi = BoundValue(range.hi);
      const std::string whole = WholeNumberTextCondition(k) + " and ";
      if (hi == std::numeric_limits<int64_t>::max())
        return whole + k + " between " + range.lo + " and " + range.hi;
      return whole + k + " >= " + range.lo + " and " + k + " < " + std::to_string(hi + 1);
    }
    case SplitKeyKind::Text:
      break;
  }
  return k + " >= " + dataaccess::EngineStringLiteral(range.lo) + " and " + k +
         " <= " + dataaccess::EngineStringLiteral(range.hi);
}

// Needs at least one range, and uses only the outer bounds, not the ranges' own conditions.
std::string SpanCondition(const SplitKey& key, const std::vector<KeyRange>& ranges) {
  return RangeCondition(key, {ranges.front().lo, ranges.back().hi});
}

std::string RangeIndexExpression(const SplitKey& key, const std::vector<KeyRange>& ranges) {
  if (ranges.size() <= 1) return "0";
  const std::string k = QuoteName(key.column);
  if (key.kind == SplitKeyKind::Text) return TextIndex(k, ranges, 0, ranges.size() - 1);
  std::string firsts;
  for (size_t i = 1; i < ranges.size(); ++i) firsts += "," + ranges[i].lo;
  return "interval(" + k + firsts + ")";
}

// Outer blanks and one leading plus are allowed, so " +12 " gives 12. Use value only after true:
// "12x" stores 12 and still returns false.
bool ParseWholeNumber(std::string_view text, int64_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string WholeNumberTextCondition(const std::string& column) {
  // "$" also matches before a last line feed, which ParseWholeNumber does not take.
  return column + " regexp '^ *[+]?[0-9]+ *$' and locate(char(10), " + column + ") = 0";
}

void RequirePlainName(std::string_view name, std::string_view what) {
  const bool plain =
      !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        // isalnum is undefined for negative char values, hence the cast to unsigned char.
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
      });
  if (!plain)
    throw std::invalid_argument("Invalid " + std::string(what) + " : " + std::string(name));
}

}  // namespace tarko::sync
