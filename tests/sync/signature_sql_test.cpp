// The text of signature statements and of data values written into statements.
#include <gtest/gtest.h>

#include "dataaccess/mysql/sql_text.h"
#include "sync/signature_sql.h"
#include "sync/sql_value_literal.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// Blanks around names are trimmed and the empty entry between the two commas is dropped. quote()
// keeps a comma inside a value apart from the delimiter, and turns NULL into the bare word NULL,
// which concat_ws would otherwise skip.
TEST(SignatureSql, RowTextQuotesEveryColumnAndDelimitsThem) {
  EXPECT_EQ(RowTextExpression("vn, hn,,desc"),
            "concat_ws(cast(',' as binary),quote(`vn`),quote(`hn`),quote(`desc`))");
  EXPECT_EQ(RowTextExpression("vn"), "concat_ws(cast(',' as binary),quote(`vn`))");
  EXPECT_EQ(QuoteName("a`b"), "`a``b`");
  EXPECT_EQ(WarehouseDatabase("10669"), "dw_10669");
  EXPECT_EQ(WarehouseTable("10669", "group"), "`dw_10669`.`group`");
  // The name is split at its dot and each part quoted by itself; one pair of backticks around the
  // whole would name a single table containing a dot.
  EXPECT_EQ(QuoteTableText("dw_1.desc"), "`dw_1`.`desc`");
  EXPECT_EQ(QuoteTableText("desc"), "`desc`");
}

// The status signatures name every column as a name and order by the table's own GUID column.
TEST(SignatureSql, StatusSignaturesQuoteTheirColumnsAndOrderByTheGuidColumn) {
  // CONCAT_WS skips NULLs, so ('x', NULL) and (NULL, 'x') both join to x; the trailing ISNULL
  // flags, 01 against 10, tell them apart.
  const std::string local = LocalStatusSignatureStatement("desc,group", "`t`");
  EXPECT_NE(local.find("CONCAT_WS( cast('#' as binary),`desc`,`group`,CONCAT(ISNULL(`desc`),"
                       "ISNULL(`group`)))"),
            std::string::npos)
      << local;
  EXPECT_EQ(RemoteStatusSignatureStatement("desc,group", "`t`", "row_guid"),
            "SELECT md5(group_concat(cast('' as binary),`desc`,`group`)) as cc FROM (select "
            "if(`desc` is null,'#',`desc`) as `desc`,if(`group` is null,'#',`group`) as `group` "
            "from `t`  order by `row_guid` ) a group by 'all' ");
  // With no order column the whole clause goes, since a bare "order by" would not parse.
  EXPECT_EQ(RemoteStatusSignatureStatement("a", "`t`", "").find("order by"), std::string::npos);
}

TEST(SignatureSql, OneShaOnePerRowSummedExactly) {
  // Sixteen hex digits of the SHA-1 are 64 bits, the most an unsigned integer holds. A sum does
  // not depend on row order, so no "order by" is needed, and equal rows add up instead of
  // cancelling out. The cast to char hands over every digit, even when the total outgrows 64 bits.
  const std::string sql =
      SignatureStatement("vn,hn", "dw_1.ovst", "vstdate = \"2024-01-01\"", "cc");
  EXPECT_EQ(
      sql,
      "select cast(sum(cast(conv(left(sha1(concat_ws(cast(',' as binary),quote(`vn`),quote(`hn`)"
      ")),16),16,10) as unsigned)) as char) as cc from dw_1.ovst where vstdate = \"2024-01-01\"");
  // A filter of blanks only counts as no filter.
  EXPECT_EQ(SignatureStatement("vn", "t", "  ", "sig").find("where"), std::string::npos);
  GroupedSignatureSpec spec;
  spec.columns = "vn";
  spec.from = "t";
  spec.groupExpression = "vstdate";
  spec.groupAlias = "vstdate";  // a column's own name: grouped by position, never ambiguous
  spec.countColumn = "vn";
  const std::string grouped = GroupedSignatureStatement(spec);
  EXPECT_NE(grouped.find("select vstdate as vstdate, cast(sum("), std::string::npos) << grouped;
  EXPECT_NE(grouped.find(" count(`vn`) as cc from t group by 1 order by 1"), std::string::npos)
      << grouped;
}

TEST(SqlLiterals, DataValuesCannotEndTheLiteralEarly) {
  struct Case {
    std::string value;
    std::string literal;
  } cases[] = {
      {"AB-12 x", "'AB-12 x'"},
      {"", "''"},
      {"O'Neil", "_tis620 X'4F274E65696C'"},
      {"say \"hi\"", "_tis620 X'7361792022686922'"},
      {"a\\", "_tis620 X'615C'"},
      {"\xca\xc7", "_tis620 X'CAC7'"},
      {std::string("a\0b", 3), "_tis620 X'610062'"},
  };
  for (const auto& c : cases) {
    const std::string literal = dataaccess::EngineStringLiteral(c.value);
    EXPECT_EQ(literal, c.literal);
    // The local double-quote rule leaves it as it is.
    EXPECT_EQ(dataaccess::ReplaceDoubleQuotes(literal), literal);
  }
  EXPECT_EQ(SqlValueLiteral(packet::Value(int64_t{-5})), "-5");
  EXPECT_EQ(SqlValueLiteral(packet::Value()), "NULL");
  EXPECT_EQ(SqlValueLiteral(packet::Value(std::string("x'"))), "_tis620 X'7827'");
}

// Thirteen is counted after the dashes go: 17 characters less 4 dashes pass, while 15 digits give
// an empty string, not a shortened id.
TEST(StripDashes, KeepsThirteenDigitIdsOnly) {
  EXPECT_EQ(TTarkoDWSyncThread::StripDashes("1-2345-67890-12-3"), "1234567890123");
  EXPECT_EQ(TTarkoDWSyncThread::StripDashes("1234567890123"), "1234567890123");
  EXPECT_EQ(TTarkoDWSyncThread::StripDashes("123456789012345"), "");
}

}  // namespace
}  // namespace tarko::sync
