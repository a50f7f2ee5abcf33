/*
 * Checks how BatchDays packs days into batches by row count, which position and row total a batch
 * carries, and how DayListText quotes days for SQL.
 */
#include "sync/day_batches.h"

#include <gtest/gtest.h>

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {
namespace {

std::vector<std::vector<std::string>> DaysOf(const std::vector<DayBatch>& batches) {
  std::vector<std::vector<std::string>> out;
  for (const DayBatch& b : batches) out.push_back(b.days);
  return out;
}

TEST(DayBatchesTest, BatchesCloseAboveTheLimitAndTheRestStaysWithTheMode) {
  struct Case {
    std::vector<DayRows> kept;
    std::vector<std::vector<std::string>> days;
    std::vector<bool> closed;
  };
  // The day that pushes the total above 500 belongs to the batch it closes: 10 + 600 gives one
  // closed batch of a and b. Days left over form a last batch with closedByLimit false.
  const Case cases[] = {
      {{}, {}, {}},
      {{{"a", 200}, {"b", 300}}, {{"a", "b"}}, {false}},  // 500 rows: no thread
      {{{"a", 200}, {"b", 301}}, {{"a", "b"}}, {true}},   // 501 rows: a thread
      {{{"a", 600}, {"b", 10}}, {{"a"}, {"b"}}, {true, false}},
      {{{"a", 10}, {"b", 600}, {"c", 600}}, {{"a", "b"}, {"c"}}, {true, true}},
      // A day that reports no rows is still sent, not dropped from the walk.
      {{{"a", 501}, {"b", 0}}, {{"a"}, {"b"}}, {true, false}},
  };
  for (const Case& c : cases) {
    const std::vector<DayBatch> batches = BatchDays(c.kept);
    EXPECT_EQ(DaysOf(batches), c.days);
    ASSERT_EQ(batches.size(), c.closed.size());
    for (size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(batches[i].closedByLimit, c.closed[i]);
  }
}

TEST(DayBatchesTest, PositionsCountKeptDays) {
  const auto batches = BatchDays({{"a", 300}, {"b", 300}, {"c", 1}, {"d", 1}});
  ASSERT_EQ(batches.size(), 2u);
  // 300 + 300 = 600 closes the first batch at day 2. The second ends at 4, not 2, because
  // positions run on over the whole list.
  EXPECT_EQ(batches[0].lastPosition, 2u);
  EXPECT_EQ(batches[0].rows, 600);
  EXPECT_EQ(batches[1].lastPosition, 4u);
}

TEST(DayBatchesTest, DayListWritesEachDayAsALiteral) {
  EXPECT_EQ(DayListText({"2024-01-01", "a'b"}), dataaccess::EngineStringLiteral("2024-01-01") +
                                                    "," + dataaccess::EngineStringLiteral("a'b"));
}

}  // namespace
}  // namespace tarko::sync
