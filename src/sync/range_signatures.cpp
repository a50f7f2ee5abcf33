/*
 * Builds the grouped query that signs all key ranges at once and puts its answer back in range
 * order. The range index is the group column "g" of the statement, and RangeSignatures uses it as
 * the position in its result, so rangeCount must be the size of the list the query was built from.
 */
#include "sync/range_signatures.h"

#include <charconv>
#include <cstdint>

#include "dataaccess/packet/value_convert.h"
#include "sync/signature_sql.h"

namespace tarko::sync {
namespace {

// The range index of an answer row; -1 when it is not a whole number.
int64_t IndexOf(const packet::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  // An unsigned value too large for int64_t turns negative here, and RangeSignatures then skips
  // the row.
  if (const auto* u = std::get_if<uint64_t>(&v)) return static_cast<int64_t>(*u);
  const std::string text = packet::ValueToText(v);
  int64_t n = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be the number: "12" gives 12, while "12x" gives -1.
  return ec == std::errc() && end == text.data() + text.size() ? n : -1;
}

}  // namespace

std::string RangeSignaturesSql(const std::string& table, const std::string& columns,
                               const SplitKey& key, const std::vector<KeyRange>& ranges) {
  GroupedSignatureSpec spec;
  spec.columns = columns;
  spec.from = table;
  // The span runs from the first range's lo to the last one's hi, so a row in a gap between two
  // ranges is counted with the range before it.
  spec.condition = SpanCondition(key, ranges);
  spec.groupExpression = RangeIndexExpression(key, ranges);
  spec.countColumn = key.column;
  return GroupedSignatureStatement(spec);
}

std::vector<std::string> RangeSignatures(const packet::DataPacket& answer, size_t rangeCount) {
  std::vector<std::string> signatures(rangeCount);
  const int group = answer.fieldIndex("g");
  const int sig = answer.fieldIndex("sig");
  if (group < 0 || sig < 0) return signatures;
  for (size_t row = 0; row < answer.rowCount(); ++row) {
    const int64_t index = IndexOf(answer.value(row, static_cast<size_t>(group)));
    // Skipping indexes outside the list keeps the write below within the vector.
    if (index < 0 || static_cast<size_t>(index) >= rangeCount) continue;
    signatures[static_cast<size_t>(index)] =
        packet::ValueToText(answer.value(row, static_cast<size_t>(sig)));
  }
  return signatures;
}

}  // namespace tarko::sync
