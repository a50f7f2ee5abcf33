/*
 * Composes the text of the signature queries: a column list is split, quoted and joined into a row
 * text, hashed to a number per row, and the numbers are summed. The exact statements share
 * RowValueExpression, so a change there alters them all and must reach both compared sides
 * together. FourMd5SignatureStatement stands apart, with its own hash over the column text as
 * given.
 */
#include "sync/signature_sql.h"

#include "common/ascii_text.h"

namespace tarko::sync {
namespace {

// Trimming only decides whether there is a condition; the text itself is appended unchanged.
std::string WherePart(std::string_view condition) {
  const std::string trimmed = TrimControlAndBlanks(condition);
  return trimmed.empty() ? std::string() : " where " + std::string(condition);
}

}  // namespace

std::string DoubleSliceSum(std::string_view hashExpression, int position, int width) {
  return "sum(CONV(SUBSTRING(" + std::string(hashExpression) + ", " + std::to_string(position) +
         "," + std::to_string(width) + "),16,10))";
}

std::vector<std::string> SplitColumnList(std::string_view columns) {
  std::vector<std::string> names;
  size_t start = 0;
  // The loop also runs when start equals the size, as after the comma of "a,"; substr then gives
  // an empty view, which is skipped as a name.
  while (start <= columns.size()) {
    size_t end = columns.find(',', start);
    if (end == std::string_view::npos) end = columns.size();
    std::string name = TrimControlAndBlanks(columns.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

std::string QuoteName(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

std::string RowTextExpression(std::string_view columns) {
  std::string out = "concat_ws(','";
  // concat_ws leaves out NULL arguments, but quote() has already made a word of them, so (NULL,
  // 'a') and ('a', NULL) keep different texts.
  for (const std::string& name : SplitColumnList(columns)) out += ",quote(" + QuoteName(name) + ")";
  return out + ")";
}

std::string RowValueExpression(std::string_view columns) {
  // Sixteen hex digits fill 64 bits, hence unsigned. Without the cast, sum would add conv's text
  // as doubles and lose exactness.
  return "cast(conv(left(sha1(" + RowTextExpression(columns) + "),16),16,10) as unsigned)";
}

std::string SignatureStatement(std::string_view columns, std::string_view from,
                               std::string_view condition, std::string_view alias) {
  return "select cast(sum(" + RowValueExpression(columns) + ") as char) as " + std::string(alias) +
         " from " + std::string(from) + WherePart(condition);
}

std::string CountedSignatureStatement(std::string_view columns, std::string_view from,
                                      std::string_view condition, std::string_view countAlias,
                                      std::string_view sigAlias) {
  return "select count(*) as " + std::string(countAlias) + ", cast(sum(" +
         RowValueExpression(columns) + ") as char) as " + std::string(sigAlias) + " from " +
         std::string(from) + WherePart(condition);
}

std::string GroupedSignatureStatement(const GroupedSignatureSpec& spec) {
  // The group expression must stay the first selected column, because "group by 1" and "order by
  // 1" refer to it by position.
  return "select " + spec.groupExpression + " as " + spec.groupAlias + ", cast(sum(" +
         RowValueExpression(spec.columns) + ") as char) as " + spec.sigAlias + ", count(" +
         QuoteName(spec.countColumn) + ") as " + spec.countAlias + " from " + spec.from +
         WherePart(spec.condition) + " group by 1 order by 1";  // by position: no name clash
}

std::string FourMd5SignatureStatement(std::string_view columns, std::string_view from,
                                      std::string_view alias) {
  // concat_ws needs a value after its separator, so a single column goes through concat instead.
  const bool several = columns.find(',') != std::string_view::npos;
  const std::string hash =
      std::string(several ? "md5(concat_ws(" : "md5(concat(") + std::string(columns) + "))";
  auto slice = [&](int position) { return DoubleSliceSum(hash, position); };
  // Slices of eight digits from 1, 9, 17 and 25 cover the 32 digits of an MD5.
  return "select  concat(" + slice(1) + " , " + slice(9) + ", " + slice(17) + ", " + slice(25) +
         ") as " + std::string(alias) + "  from " + std::string(from) + "  ";
}

}  // namespace tarko::sync
