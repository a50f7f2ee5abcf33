/*
 * Checks the bucket modulus derived from a row count and the SQL text that selects one bucket's
 * rows.
 */
#include "sync/hn_buckets.h"

#include <gtest/gtest.h>

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync::hn_buckets {
namespace {

TEST(HnBucketsTest, ModulusRoundsHalvesToEvenWithAMinimumOfFive) {
  // The cases fit rows / 500: 3250 gives 6.5 and rounds to 6, 3750 gives 7.5 and rounds to 8,
  // while 1000 gives 2 and is raised to 5.
  const std::pair<int64_t, int64_t> cases[] = {
      {10000, 20}, {3250, 6}, {3750, 8}, {1000, 5}, {0, 5}, {2750, 6}, {3251, 7}, {3749, 7},
  };
  for (const auto& [rows, m] : cases) EXPECT_EQ(Modulus(rows), m) << rows;
}

TEST(HnBucketsTest, EveryBucketStatementKeepsOutRowsWithoutAPositiveHn) {
  // hn = 0 and hn = -5 give "hn mod 5 = 0" too; only hn > 0 rows belong to bucket 0.
  EXPECT_EQ(BucketCondition(5, "0"), "`hn`>0 and `hn` mod 5 =0");
  EXPECT_EQ(BucketCondition(7, "2.5"), "`hn`>0 and `hn` mod 7 =2.5");
  // A remainder that is not a number is compared as one string literal, so its "or" stays text and
  // cannot widen the condition.
  EXPECT_EQ(BucketCondition(7, "1 or 1=1"),
            "`hn`>0 and `hn` mod 7 =" + dataaccess::EngineStringLiteral("1 or 1=1"));
  EXPECT_NE(BucketsSql("t", 5).find("`hn`>0"), std::string::npos);
}

}  // namespace
}  // namespace tarko::sync::hn_buckets
