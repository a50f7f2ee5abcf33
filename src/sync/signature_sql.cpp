#include "sync/signature_sql.h"

#include "common/ascii_text.h"

namespace tarko::sync {
namespace {

std::string WherePart(std::string_view condition) {
  const std::string trimmed = TrimControlAndBlanks(condition);
  return trimmed.empty() ? std::string() : " where " + std::string(condition);
}

}  // namespace

std::string ExactSliceSum(std::string_view hashColumn, int position, int width) {
  return "sum(cast(conv(substring(" + std::string(hashColumn) + "," + std::to_string(position) +
         "," + std::to_string(width) + "),16,10) as unsigned))";
}

std::string DoubleSliceSum(std::string_view hashExpression, int position, int width) {
  return "sum(CONV(SUBSTRING(" + std::string(hashExpression) + ", " + std::to_string(position) +
         "," + std::to_string(width) + "),16,10))";
}

std::vector<std::string> SplitColumnList(std::string_view columns) {
  std::vector<std::string> names;
  size_t start = 0;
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
  for (const std::string& name : SplitColumnList(columns)) out += ",quote(" + QuoteName(name) + ")";
  return out + ")";
}

std::string RowHashExpression(std::string_view columns) {
  return "cast(md5(" + RowTextExpression(columns) + ") as binary(32))";
}

std::string SliceSumsExpression(std::string_view hashColumn) {
  return "concat(" + ExactSliceSum(hashColumn, 1) + "," + ExactSliceSum(hashColumn, 9) + "," +
         ExactSliceSum(hashColumn, 17) + "," + ExactSliceSum(hashColumn, 25) + ")";
}

std::string SignatureStatement(std::string_view columns, std::string_view from,
                               std::string_view condition, std::string_view alias) {
  return std::string(kSignatureInMemoryPrefix) + "select " + SliceSumsExpression("h") + " as " +
         std::string(alias) + " from (select " + RowHashExpression(columns) + " as h from " +
         std::string(from) + WherePart(condition) + std::string(kSignatureNoMergeLimit) +
         ") signature_rows";
}

std::string CountedSignatureStatement(std::string_view columns, std::string_view from,
                                      std::string_view condition, std::string_view countAlias,
                                      std::string_view sigAlias) {
  return std::string(kSignatureInMemoryPrefix) + "select count(*) as " + std::string(countAlias) +
         ", " + SliceSumsExpression("h") + " as " + std::string(sigAlias) + " from (select " +
         RowHashExpression(columns) + " as h from " + std::string(from) + WherePart(condition) +
         std::string(kSignatureNoMergeLimit) + ") signature_rows";
}

std::string GroupedSignatureStatement(const GroupedSignatureSpec& spec) {
  return std::string(kSignatureInMemoryPrefix) + "select g as " + spec.groupAlias + ", " +
         SliceSumsExpression("h") + " as " + spec.sigAlias + ", count(k) as " + spec.countAlias +
         " from (select " + spec.groupExpression + " as g, " + RowHashExpression(spec.columns) +
         " as h, " + QuoteName(spec.countColumn) + " as k from " + spec.from +
         WherePart(spec.condition) + std::string(kSignatureNoMergeLimit) +
         ") signature_rows group by g order by g";
}

std::string FourMd5SignatureStatement(std::string_view columns, std::string_view from,
                                      std::string_view alias) {
  const bool several = columns.find(',') != std::string_view::npos;
  const std::string hash =
      std::string(several ? "md5(concat_ws(" : "md5(concat(") + std::string(columns) + "))";
  auto slice = [&](int position) { return DoubleSliceSum(hash, position); };
  return "select  concat(" + slice(1) + " , " + slice(9) + ", " + slice(17) + ", " + slice(25) +
         ") as " + std::string(alias) + "  from " + std::string(from) + "  ";
}

}  // namespace tarko::sync
