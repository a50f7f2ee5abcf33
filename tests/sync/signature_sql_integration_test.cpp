// What the signature expressions compute on a real server: an injective row text and exact sums.
#include <gtest/gtest.h>

#include "dataaccess/mysql/mysql_test_env.h"
#include "sync/narrow_first_pass.h"
#include "sync/signature_sql.h"

namespace tarko::sync {
namespace {

using tarko::testing::RawSession;

// One row of constants named k, a, b.
std::string RowOf(const std::string& k, const std::string& a, const std::string& b) {
  return "(select " + k + " as k, " + a + " as a, " + b + " as b) r";
}

TEST(SignatureSqlIntegration, RowTextMarksNullsAndDelimitsValues) {
  TARKO_REQUIRE_LOCAL_SERVER();
  RawSession db;
  EXPECT_EQ(db.Value("select " + RowTextExpression("k,a,b") + " from " +
                     RowOf("1", "'it''s \\\\ ok'", "NULL")),
            "'1','it\\'s \\\\ ok',NULL");

  // Pairs of different rows that the key-as-separator form hashed alike.
  struct Pair {
    const char* what;
    std::string first, second;
  } pairs[] = {
      {"a value moved into the neighbouring NULL column", RowOf("'1'", "'x'", "NULL"),
       RowOf("'1'", "NULL", "'x'")},
      {"the boundary between two values shifted across the separator", RowOf("'-'", "'x-'", "'y'"),
       RowOf("'-'", "'x'", "'-y'")},
      {"a value that contains the separator", RowOf("','", "'a,b'", "''"),
       RowOf("','", "'a'", "'b,'")},
  };
  for (const auto& p : pairs) {
    const auto hash = [&](const std::string& expression, const std::string& row) {
      return db.Value("select ifnull(" + expression + ",'(null)') from " + row);
    };
    EXPECT_EQ(hash("md5(concat_ws(k,a,b))", p.first), hash("md5(concat_ws(k,a,b))", p.second))
        << p.what;
    EXPECT_NE(hash(RowValueExpression("k,a,b"), p.first),
              hash(RowValueExpression("k,a,b"), p.second))
        << p.what;
  }
  // A NULL key no longer hides the row.
  EXPECT_NE(db.Value("select ifnull(" + RowValueExpression("k,a,b") + ",'(null)') from " +
                     RowOf("NULL", "'x'", "'y'")),
            "(null)");
}

// Row values are SHA-1 prefixes summed exactly: by the table signatures, and by narrowing's cells
// (mod 2^64) and totals.
TEST(SignatureSqlIntegration, RowValuesAreShaOnePrefixesSummedExactly) {
  TARKO_REQUIRE_LOCAL_SERVER();
  RawSession db;
  db.Exec("create database if not exists tarko_sig_test");
  db.Exec("drop table if exists tarko_sig_test.t");
  db.Exec("create table tarko_sig_test.t (k int primary key, v varchar(10) null)");
  db.Exec("insert into tarko_sig_test.t values (1,'a'),(2,NULL),(3,'c')");
  // First 16 hex digits of SHA-1 of the row texts '1','a' / '2',NULL / '3','c': the first one
  // is past 2^63, so a signed conversion would show.
  const std::string v1 = "15101170454773310990", v2 = "4296524415377968244",
                    v3 = "3996711761197584446";
  EXPECT_EQ(db.Value("select " + RowValueExpression("k,v") + " from tarko_sig_test.t where k = 1"),
            v1);
  // The sum passes 2^64 and 2^53: exact, where a DOUBLE sum of the same digits rounds.
  const std::string total = "23394406631348863680";
  EXPECT_EQ(db.Value(SignatureStatement("k,v", "tarko_sig_test.t", "", "sig")), total);
  EXPECT_NE(
      db.Value("select concat(" + DoubleSliceSum("sha1(concat_ws(',',quote(k),quote(v)))", 1, 16) +
               ") from tarko_sig_test.t"),
      total);
  EXPECT_EQ(db.Rows(CountedSignatureStatement("k,v", "tarko_sig_test.t", "k >= 2", "cc", "sig")),
            (std::vector<std::vector<std::string>>{{"2", "8293236176575552690"}}));
  EXPECT_EQ(db.Value(SignatureStatement("k,v", "tarko_sig_test.t", "k > 5", "sig")), "\\N");
  // Cells of two keys from key 1: cell 0 wraps at 2^64, the rollup's total does not.
  const auto rows = db.Rows(narrow::FirstPassSql("tarko_sig_test.t", "k,v", "k", {1, 1}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0", "2", "950950796441727618", "\\N"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "1", v3, "\\N"}));
  EXPECT_EQ(rows[2][1], "3");
  EXPECT_EQ(rows[2][3], "23394406631348863680");
  const auto sums = db.Rows(narrow::RowSumsSql("tarko_sig_test.t", "k,v", "k > 1"));
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0], (std::vector<std::string>{"2", "8293236176575552690"}));
  db.Exec("drop database tarko_sig_test");
}

// The first pass counts the GUIDs the repair would fill or brace: missing, empty or blank under
// the collation, and bare 36-character values; braced and other values are left alone.
TEST(SignatureSqlIntegration, FirstPassCountsTheGuidsToFill) {
  TARKO_REQUIRE_LOCAL_SERVER();
  RawSession db;
  db.Exec("create database if not exists tarko_gf_test");
  db.Exec("drop table if exists tarko_gf_test.t");
  db.Exec("create table tarko_gf_test.t (k int primary key, g varchar(40) null) charset tis620");
  db.Exec(
      "insert into tarko_gf_test.t values (1, NULL), (2, ''), (3, '   '), "
      "(4, '0000000a-0000-4000-8000-00000000000b'), (5, '{0000000A-0000-4000-8000-00000000000B}'), "
      "(6, '{x}'), (7, concat(repeat(' ', 37), '{')), (8, concat('{', repeat(' ', 37))), "
      "(9, 'x0000000A-0000-4000-8000-00000000000B}')");
  const auto rows = db.Rows(narrow::FirstPassSql("tarko_gf_test.t", "k,g", "k", {1, 4}, "g"));
  ASSERT_FALSE(rows.empty());
  const std::string totals = rows.back()[3];
  EXPECT_EQ(totals.substr(totals.find(',') + 1), "4") << totals;
  db.Exec("drop database tarko_gf_test");
}

// Columns of several character sets hash as their bytes: every statement over the row text runs
// on such a table (the plain separator made the server refuse it: "Illegal mix of collations"),
// and a table of one character set keeps the values of the plain form, so warehouse copies that
// matched before still match.
TEST(SignatureSqlIntegration, ColumnsOfSeveralCharacterSetsHashAsTheirBytes) {
  TARKO_REQUIRE_LOCAL_SERVER();
  RawSession db;
  db.Exec("create database if not exists tarko_cs_test");
  db.Exec("drop table if exists tarko_cs_test.mixed");
  db.Exec(
      "create table tarko_cs_test.mixed (k int primary key, `desc` varchar(10) charset latin1, "
      "`group` varchar(10) charset tis620, u varchar(10) charset utf8mb4) charset tis620");
  // Thai in TIS-620 and in UTF-8, and a latin1 letter: written as bytes, whatever the session.
  db.Exec(
      "insert into tarko_cs_test.mixed values (1, _latin1 X'E9', _tis620 X'CAC7', "
      "_utf8mb4 X'E0B8AAE0B8A7'), (2, 'a''b', NULL, _utf8mb4 X'F09F9982'), (3, NULL, 'x', NULL)");
  const std::string columns = "k,desc,group,u";
  const std::string mixed = "`tarko_cs_test`.`mixed`";
  EXPECT_NE(db.Value(SignatureStatement(columns, mixed, "", "sig")), "\\N");
  EXPECT_EQ(db.Rows(CountedSignatureStatement(columns, mixed, "k < 3", "cc", "sig"))[0][0], "2");
  GroupedSignatureSpec grouped{columns, mixed, "", "k mod 2", "g", "desc"};
  EXPECT_EQ(db.Rows(GroupedSignatureStatement(grouped)).size(), 2u);
  EXPECT_EQ(db.Rows(narrow::FirstPassSql(mixed, columns, "k", {1, 1}, "group")).size(), 3u);
  EXPECT_NE(db.Rows(LocalStatusSignatureStatement("desc,group,u", mixed))[0][2], "0");
  EXPECT_EQ(db.Value(RemoteStatusSignatureStatement("desc,group,u", mixed, "k")).size(), 32u);
  // The row text is each value's own bytes.
  EXPECT_EQ(
      db.Value("select hex(" + RowTextExpression(columns) + ") from " + mixed + " where k = 1"),
      "2731272C27E9272C27CAC7272C27E0B8AAE0B8A727");

  db.Exec("drop table if exists tarko_cs_test.one");
  db.Exec(
      "create table tarko_cs_test.one (k int primary key, a varchar(10), d date) charset tis620");
  db.Exec(
      "insert into tarko_cs_test.one values (1, _tis620 X'CAC7', '2024-01-02'), (2, NULL, NULL)");
  EXPECT_EQ(db.Value(SignatureStatement("k,a,d", "tarko_cs_test.one", "", "sig")),
            db.Value("select cast(sum(cast(conv(left(sha1(concat_ws(',',quote(k),quote(a),"
                     "quote(d))),16),16,10) as unsigned)) as char) from tarko_cs_test.one"));
  EXPECT_EQ(db.Rows(LocalStatusSignatureStatement("a,d", "tarko_cs_test.one"))[0][2],
            db.Value("SELECT COALESCE(LOWER(CONV(BIT_XOR(CAST(CRC32(CONCAT_WS('#',a,d,"
                     "CONCAT(ISNULL(a),ISNULL(d)))) AS UNSIGNED)), 10, 16)), 0) FROM "
                     "tarko_cs_test.one"));
  EXPECT_EQ(
      db.Value(RemoteStatusSignatureStatement("a,d", "tarko_cs_test.one", "k")),
      db.Value("SELECT md5(group_concat(a,d)) FROM (select if(a is null,'#',a) as a, "
               "if(d is null,'#',d) as d from tarko_cs_test.one order by k) x group by 'all'"));
  db.Exec("drop database tarko_cs_test");
}

}  // namespace
}  // namespace tarko::sync
