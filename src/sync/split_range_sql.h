// Statement pieces of the split modes: how a key range, the whole key span and a list of keys
// are written for the key column, and the range index of a row for grouped queries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/key_range_split.h"

namespace tarko::sync {

// How the split key's values compare in the servers.
enum class SplitKeyKind {
  Integer,      // an integer column: ranges are written with "between"
  NumericText,  // the "vn" column of any type, compared with numbers: ranges run up to the next
                // range's first key and hold whole-number texts only
  Text,         // the surrogate text column: text comparisons with quoted bounds
};

struct SplitKey {
  std::string column;  // a name, quoted where statements use it
  SplitKeyKind kind = SplitKeyKind::Integer;
};

// The condition of one range.
std::string RangeCondition(const SplitKey& key, const KeyRange& range);
// The condition of the span from the first range's lo to the last range's hi (ranges not empty).
std::string SpanCondition(const SplitKey& key, const std::vector<KeyRange>& ranges);
// The index (from 0) of the range that holds a row of the span, as an SQL expression: INTERVAL
// over the ranges' first keys for numbers, a binary search of nested IFs over them for text.
std::string RangeIndexExpression(const SplitKey& key, const std::vector<KeyRange>& ranges);

// A whole number in `text` (blanks around and a "+" allowed); false when there is none.
bool ParseWholeNumber(std::string_view text, int64_t& value);
// The servers' test of the same form for a column's text (`column` as written in the
// statement): a "vn" range holds only such values, so a text like "12.5" or "V001" is in none.
std::string WholeNumberTextCondition(const std::string& column);

// Throws std::invalid_argument ("Invalid «what» : «name»") unless `name` is letters, digits, "_"
// and "$" only.
void RequirePlainName(std::string_view name, std::string_view what);

}  // namespace tarko::sync
