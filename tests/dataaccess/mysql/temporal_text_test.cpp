/*
 * Checks the conversions between MySQL's date, timestamp and time texts and the packet's numeric
 * values, including MySQL's zero dates, which no calendar day can represent.
 */
#include "dataaccess/mysql/temporal_text.h"

#include <gtest/gtest.h>

namespace tarko::dataaccess {
namespace {

TEST(TemporalTextTest, DatesRoundTripIncludingZeroParts) {
  EXPECT_EQ(DateFromMySqlText("0001-01-01").days, 1);
  EXPECT_EQ(DateFromMySqlText("0000-00-00").days, 0);
  // A date with a zero part is packed as the negated digits: 2020 * 10000 + 5 * 100 + 0 gives
  // -20200500, which cannot collide with the positive day number of a real date.
  EXPECT_EQ(DateFromMySqlText("2020-05-00").days, -20200500);
  for (const char* text : {"0001-01-01", "1900-01-01", "2024-02-29", "9999-12-31", "0000-00-00",
                           "2020-05-00", "2020-00-00", "0000-01-01"})
    EXPECT_EQ(MySqlTextFromDate(DateFromMySqlText(text)), text);
}

TEST(TemporalTextTest, TimestampsKeepMilliseconds) {
  for (const char* text : {"2024-02-29 23:59:59.999", "1970-01-01 00:00:00", "0000-00-00 00:00:00",
                           "2020-00-10 10:00:00.5", "9999-12-31 23:59:59"}) {
    std::string expected = text;
    // A fraction comes back with three digits, so .5 returns as .500, while whole seconds come
    // back without one.
    if (expected.ends_with(".5")) expected += "00";
    EXPECT_EQ(MySqlTextFromTimestamp(TimestampFromMySqlText(text)), expected);
  }
  // Day 1 counts as a full 86400000 ms, then 1250 ms are added.
  EXPECT_EQ(TimestampFromMySqlText("0001-01-01 00:00:01.250").ms, 86400000.0 + 1250);
  EXPECT_EQ(TimestampFromMySqlText("2024-01-01 00:00:00.000000").ms,
            TimestampFromMySqlText("2024-01-01 00:00:00").ms);
  // A nonzero digit below the millisecond is refused, not rounded away.
  EXPECT_THROW(TimestampFromMySqlText("2024-01-01 00:00:00.000001"), std::invalid_argument);
  EXPECT_THROW(DateFromMySqlText("2024/01/01"), std::invalid_argument);
}

TEST(TemporalTextTest, TimesMayBeNegativeOrOverOneDay) {
  // The sign covers the whole value: -1500 ms is minus 1.5 seconds.
  EXPECT_EQ(MySqlTextFromTime(packet::Time{-1500}), "-00:00:01.500");
  EXPECT_EQ(MySqlTextFromTime(packet::Time{100 * 3600 * 1000}), "100:00:00");
}

}  // namespace
}  // namespace tarko::dataaccess
