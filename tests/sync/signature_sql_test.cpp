// The text of signature statements and of data values written into statements.
#include <gtest/gtest.h>

#include "dataaccess/mysql/sql_text.h"
#include "sync/signature_sql.h"
#include "sync/sql_value_literal.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// Names are trimmed and empty entries dropped. quote() turns a NULL into the word NULL; concat_ws
// would skip a bare NULL and lose the column's place.
TEST(SignatureSql, RowTextQuotesEveryColumnAndDelimitsThem) {
  EXPECT_EQ(RowTextExpression("vn, hn,,note"),
            "concat_ws(',',quote(`vn`),quote(`hn`),quote(`note`))");
  EXPECT_EQ(RowTextExpression("vn"), "concat_ws(',',quote(`vn`))");
  // A backtick inside a name is doubled, so it cannot close the quoted name.
  EXPECT_EQ(QuoteName("a`b"), "`a``b`");
}

// Sixteen hex digits are 64 bits, which fit an unsigned integer. The server sums integers as
// decimals, so the total can pass 64 bits without rounding, and the cast to char returns it as
// text.
TEST(SignatureSql, OneShaOnePerRowSummedExactly) {
  const std::string sql =
      SignatureStatement("vn,hn", "dw_1.ovst", "vstdate = \"2024-01-01\"", "cc");
  EXPECT_EQ(
      sql,
      "select cast(sum(cast(conv(left(sha1(concat_ws(',',quote(`vn`),quote(`hn`))),16),16,10) "
      "as unsigned)) as char) as cc from dw_1.ovst where vstdate = \"2024-01-01\"");
  // A condition of blanks counts as none; a "where" with nothing after it would be a syntax error.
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

// Plain text stays in single quotes. A quote of either kind, a backslash, a zero byte or a
// non-ASCII byte turns the whole value into hex: "a\" is bytes 61 and 5C, hence X'615C'. The
// _tis620 prefix tells the server the character set of those bytes.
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
  // Integers and NULL are written bare, while strings follow the same hex rule as above: x and '
  // become 78 and 27.
  EXPECT_EQ(SqlValueLiteral(packet::Value(int64_t{-5})), "-5");
  EXPECT_EQ(SqlValueLiteral(packet::Value()), "NULL");
  EXPECT_EQ(SqlValueLiteral(packet::Value(std::string("x'"))), "_tis620 X'7827'");
}

// The length is judged after the dashes go: the first value has 17 characters but 13 digits and is
// kept, while 15 digits give an empty string.
TEST(StripDashes, KeepsThirteenDigitIdsOnly) {
  EXPECT_EQ(TTarkoDWSyncThread::StripDashes("1-2345-67890-12-3"), "1234567890123");
  EXPECT_EQ(TTarkoDWSyncThread::StripDashes("1234567890123"), "1234567890123");
  EXPECT_EQ(TTarkoDWSyncThread::StripDashes("123456789012345"), "");
}

}  // namespace
}  // namespace tarko::sync
