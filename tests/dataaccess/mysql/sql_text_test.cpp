/*
 * Pins down the text-level handling of SQL: telling data-changing statements apart, turning double
 * quotes into single ones, finding the table a select reads, and quoting identifiers. The cases
 * are tables of inputs with expected results, and each check prints its statement on a mismatch.
 * Text that cannot be reduced to one plain name must end in SqlTextError rather than a guess.
 */
#include "dataaccess/mysql/sql_text.h"

#include <gtest/gtest.h>

namespace tarko::dataaccess {
namespace {

TEST(SqlTextTest, DataChangingStatementsByFirstKeyword) {
  struct Case {
    const char* sql;
    bool local;
    bool master;
  };
  // Leading white space and letter case don't matter, and a keyword inside a literal or a column
  // name such as update_date doesn't count. The two checks differ on `set` and `truncate`, which
  // count for the master one alone.
  const Case cases[] = {
      {"  \t\r\ndelete from t", true, true},
      {"select * from t where x = 'UPDATE'", false, false},
      {"select update_date from t", false, false},
      {"REPLACE INTO t VALUES (1)", false, false},
      {"set @@tmp_table_size = 1", false, true},
      {"truncate table t", false, true},
      {"Insert into t values (1)", true, true},
      {"create index i on t (a)", true, true},
      {"alter table t add c int", true, true},
      {"drop table t", true, true},
      {"update t set a = 1", true, true},
      {"show full processlist", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLocalDataChangingStatement(c.sql), c.local) << c.sql;
    EXPECT_EQ(IsMasterDataChangingStatement(c.sql), c.master) << c.sql;
  }
}

TEST(SqlTextTest, EveryDoubleQuoteBecomesASingleQuote) {
  EXPECT_EQ(ReplaceDoubleQuotes("select sys_value from sys_var where sys_name=\"PCU_DW_EMR_URL\""),
            "select sys_value from sys_var where sys_name='PCU_DW_EMR_URL'");
  // Replacement goes character by character, with no pairing or escaping: three double quotes
  // become three single ones and the existing single quote stays.
  EXPECT_EQ(ReplaceDoubleQuotes("a\"\"b\"'"), "a''b''");
}

TEST(SqlTextTest, ProviderStatementNamesOnePlainTable) {
  struct Case {
    const char* sql;
    const char* quoted;  // nullptr: rejected
  };
  // An alias, a where clause, a database prefix or a closing semicolon is accepted. A second
  // table, a subselect, a doubled back quote or a comment glued to the name is rejected.
  const Case cases[] = {
      {"select * from opdconfig", "`opdconfig`"},
      {"  SELECT a,b FROM dw_10669.ovst where vn = 1", "`dw_10669`.`ovst`"},
      {"select * from `odd name` limit 0", "`odd name`"},
      {"select * from t1 a where 1=0", "`t1`"},
      {"select * from t;", "`t`"},
      {"select * from (select 1) x", nullptr},
      {"select * from a, b", nullptr},
      {"select * from a join b on a.id = b.id", nullptr},
      {"select * from t`; drop table x", nullptr},
      {"select * from `a``b`", nullptr},
      {"select * from t-- x", nullptr},
      {"delete from t", nullptr},
      {"select 1", nullptr},
  };
  for (const Case& c : cases) {
    if (c.quoted) {
      EXPECT_EQ(ProviderTableName(c.sql).Quoted(), c.quoted) << c.sql;
    } else {
      EXPECT_THROW(ProviderTableName(c.sql), SqlTextError) << c.sql;
    }
  }
}

TEST(SqlTextTest, IdentifiersAreBackQuotedOrRejected) {
  EXPECT_EQ(QuoteIdentifier("hn"), "`hn`");
  // Bytes above ASCII pass through unchanged.
  EXPECT_EQ(QuoteIdentifier("\xCA\xC7"), "`\xCA\xC7`");
  for (const char* bad : {"", "a`b", "a\nb", "trailing "})
    EXPECT_THROW(QuoteIdentifier(bad), SqlTextError) << bad;
}

}  // namespace
}  // namespace tarko::dataaccess
