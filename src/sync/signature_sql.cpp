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

std::string RowTextExpression(std::string_view columns) {
  std::string out = "concat_ws(" + std::string(kBinarySeparator);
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

std::string LocalStatusSignatureStatement(std::string_view columns, std::string_view from) {
  std::string values, nulls;
  for (const std::string& c : SplitColumnList(columns)) {
    values += "," + QuoteName(c);
    nulls += std::string(nulls.empty() ? "" : ",") + "ISNULL(" + QuoteName(c) + ")";
  }
  // A binary separator, as in the row text: columns of several character sets mix as bytes.
  return "SELECT 0 AS chunk_num,COUNT(*) AS cnt,COALESCE(LOWER(CONV(BIT_XOR(CAST(CRC32(CONCAT_WS( "
         "cast('#' as binary)" +
         values + ",CONCAT(" + nulls + "))) AS UNSIGNED)), 10, 16) ), 0) AS crc  FROM " +
         std::string(from) + "  WHERE (1=1) ";
}

std::string RemoteStatusSignatureStatement(std::string_view columns, std::string_view from,
                                           std::string_view orderColumn) {
  std::string list, values;
  for (const std::string& c : SplitColumnList(columns)) {
    const std::string q = QuoteName(c);
    list += "," + q;
    values +=
        std::string(values.empty() ? "" : ",") + "if(" + q + " is null,'#'," + q + ") as " + q;
  }
  // The empty binary text first makes the concatenation bytes (see kBinarySeparator).
  return "SELECT md5(group_concat(cast('' as binary)" + list + ")) as cc FROM (select " + values +
         " from " + std::string(from) +
         (orderColumn.empty() ? std::string() : "  order by " + QuoteName(orderColumn)) +
         " ) a group by 'all' ";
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
