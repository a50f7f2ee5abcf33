// What the signature expressions compute on a real server: an injective row text and exact sums.
#include <gtest/gtest.h>

#include "dataaccess/mysql/mysql_test_env.h"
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
    EXPECT_NE(hash(RowHashExpression("k,a,b"), p.first), hash(RowHashExpression("k,a,b"), p.second))
        << p.what;
  }
  // A NULL key no longer hides the row.
  EXPECT_NE(db.Value("select ifnull(" + RowHashExpression("k,a,b") + ",'(null)') from " +
                     RowOf("NULL", "'x'", "'y'")),
            "(null)");
}

TEST(SignatureSqlIntegration, SliceSumsAreExactWhereDoublesRound) {
  TARKO_REQUIRE_LOCAL_SERVER();
  RawSession db;
  // Chosen 14-digit slices: 2^53, 1, 1. A DOUBLE running sum loses both ones; the integer sum
  // keeps them, whatever the order of the rows.
  const std::string rows =
      "(select '20000000000000' as h union all select '00000000000001' union all select "
      "'00000000000001') s";
  EXPECT_EQ(db.Value("select concat(" + ExactSliceSum("h", 1, 14) + ") from " + rows),
            "9007199254740994");
  EXPECT_NE(db.Value("select concat(" + DoubleSliceSum("h", 1, 14) + ") from " + rows),
            "9007199254740994");

  // The full signature of a small table: four sums of 8-digit slices, written without separator.
  db.Exec("create database if not exists tarko_sig_test");
  db.Exec("drop table if exists tarko_sig_test.t");
  db.Exec("create table tarko_sig_test.t (k int primary key, v varchar(10) null)");
  db.Exec("insert into tarko_sig_test.t values (1,'a'),(2,NULL),(3,'c')");
  const std::string expected = db.Value(
      "select concat(sum(conv(substring(h,1,8),16,10)),sum(conv(substring(h,9,8),16,10)),"
      "sum(conv(substring(h,17,8),16,10)),sum(conv(substring(h,25,8),16,10))) from (select md5("
      "concat_ws(',',quote(k),quote(v))) as h from tarko_sig_test.t) x");
  EXPECT_EQ(db.Value(SignatureStatement("k,v", "tarko_sig_test.t", "", "sig")), expected);
  EXPECT_EQ(db.Value(SignatureStatement("k,v", "tarko_sig_test.t", "k > 5", "sig")), "\\N");
  db.Exec("drop database tarko_sig_test");
}

}  // namespace
}  // namespace tarko::sync
