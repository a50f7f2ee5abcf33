/*
 * Checks how typed values become packet cell bytes, how they read back, and how text and calendar
 * dates convert. The main table sends a value through AppendCellValue, compares the bytes as hex,
 * then reads them with ReadCellData and DecodeCellData and compares the text from ValueToText.
 * Further tests cover values that must be refused, conversions through ConvertValue, and day
 * numbers in both directions. The tests share no state and need no outside data.
 */
#include <gtest/gtest.h>

#include "dataaccess/packet/bcd_decimal.h"
#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/value_codec.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::packet {
namespace {

// The cast to uint8_t matters because char may be signed: byte FE would otherwise be negative and
// index before the table. As unsigned it splits into 15 and 14, giving "FE".
std::string Hex(std::string_view s) {
  static const char k[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    out += k[static_cast<uint8_t>(c) >> 4];
    out += k[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

TEST(ValueCodecTest, EncodingsPerKind) {
  struct Case {
    FieldDesc field;
    Value value;
    std::string hex;   // cell bytes, length prefix included
    std::string text;  // ValueToText of what reads back
  };
  // Multi-byte numbers are little-endian: -300 is FED4 in 16 bits, so it is stored as D4FE. A
  // decimal cell starts with its digit count, then its scale with 80 added for a negative sign,
  // then two digits per byte padded with zeros: -12.345 gives 05, 83, 12345000... Leading zeros
  // go, so "007" counts one digit, but 0.07 keeps three (007). Time is milliseconds since
  // midnight: 02:33:00.005 is 9180005, or 8C1365 in hex. String widths 254 and 255 sit on both
  // sides of the step from a one-byte to a two-byte length.
  const Case cases[] = {
      {MakeIntField("a", 1), int64_t{-2}, "FE", "-2"},
      {MakeIntField("a", 2), int64_t{-300}, "D4FE", "-300"},
      {MakeIntField("a", 4), int64_t{232}, "E8000000", "232"},
      {MakeIntField("a", 8), int64_t{-1}, "FFFFFFFFFFFFFFFF", "-1"},
      {MakeIntField("a", 2, true), uint64_t{65535}, "FFFF", "65535"},
      {MakeIntField("a", 8, true), uint64_t{18446744073709551615u}, "FFFFFFFFFFFFFFFF",
       "18446744073709551615"},
      {MakeBoolField("a"), true, "0100", "True"},
      {MakeFloatField("a"), 0.5, "000000000000E03F", "0.5"},
      {MakeFmtBcdField("a", 18, 6), Decimal{"-12.345"}, "0583123450000000000000", "-12.345"},
      {MakeFmtBcdField("a", 4, 2), Decimal{"0.07"}, "03020070", "0.07"},
      {MakeBcdField("a", 10, 0), Decimal{"007"}, "01007000000000", "7"},
      {MakeFmtBcdField("a", 65, 30), Decimal{std::string(35, '9') + "." + std::string(30, '1')},
       "411E" + std::string(35, '9') + std::string(30, '1') + "0",
       std::string(35, '9') + "." + std::string(30, '1')},
      {MakeDateField("a"), MakeDate(1998, 2, 9), "55210B00", "1998-02-09"},
      {MakeDateField("a"), MakeDate(1, 1, 1), "01000000", "0001-01-01"},
      {MakeTimeField("a"), MakeTime(2, 33, 0, 5), "65138C00", "02:33:00.005"},
      {MakeTimestampField("a"), Timestamp{86400000.0 + 1}, "0000000470999441",
       "0001-01-01 00:00:00.001"},
      {MakeStringField("a", 10), std::string("32"), "023332", "32"},
      {MakeStringField("a", 255), std::string("x"), "010078", "x"},
      {MakeStringField("a", 254), std::string("x"), "0178", "x"},
      {MakeBlobField("a"), std::string("\0\1", 2), "020000000001", std::string("\0\1", 2)},
      {MakeUnicodeField("a", 20), std::string("9\0", 2), "02003900", std::string("9\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string cell;
    AppendCellValue(c.field, c.value, cell);
    EXPECT_EQ(Hex(cell), c.hex);
    ByteReader in(cell, "test");
    Value back = DecodeCellData(c.field, ReadCellData(c.field, in));
    // Reaching the end proves that the reader takes exactly the bytes the writer appended; a
    // leftover byte would shift the cells after it in a real row.
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(ValueToText(back), c.text);
  }
}

TEST(ValueCodecTest, ValuesThatDoNotFitAreErrors) {
  struct Case {
    FieldDesc field;
    Value value;
  };
  // Cases sit just past a limit where there is one: 128 is one above the signed byte range, 2023
  // has no 29 February, and 123.45 needs three integer digits where width 4 with 2 decimals leaves
  // two.
  const Case cases[] = {
      {MakeIntField("a", 1), int64_t{128}},
      {MakeIntField("a", 2, true), int64_t{-1}},
      {MakeIntField("a", 4), std::string("12x")},
      {MakeIntField("a", 4), 1.5},
      {MakeFmtBcdField("a", 4, 2), Decimal{"123.45"}},
      {MakeFmtBcdField("a", 4, 2), Decimal{"1.2.3"}},
      {MakeFmtBcdField("a", 4, 2), Decimal{"-"}},
      {MakeDateField("a"), std::string("2023-02-29")},
      {MakeTimeField("a"), std::string("24:00:00")},
      {MakeStringField("a", 10), std::string(300, 'x')},  // longer than a 1-byte length
      {MakeBoolField("a"), std::string("maybe")},
  };
  for (const auto& c : cases) {
    std::string cell;
    EXPECT_THROW(AppendCellValue(c.field, c.value, cell), PacketError) << ValueToText(c.value);
    // A refused value must leave the output untouched, or a caller that catches the error would
    // hold a half-written cell.
    EXPECT_TRUE(cell.empty());
  }
}

TEST(ValueCodecTest, TextConversionsTheWorkingCopyUses) {
  EXPECT_EQ(ConvertValue(MakeIntField("a", 4), std::string(" 42 ")), Value{int64_t{42}});
  EXPECT_EQ(ConvertValue(MakeFloatField("a"), std::string("1e3")), Value{1000.0});
  EXPECT_EQ(ConvertValue(MakeFmtBcdField("a", 10, 2), int64_t{5}), Value{Decimal{"5"}});
  // The fraction is read as a decimal part of a second, so ".6" means 600 milliseconds, not 6.
  EXPECT_EQ(ConvertValue(MakeTimestampField("a"), std::string("2020-01-02 03:04:05.6")),
            Value{MakeTimestamp({{2020, 1, 2}, 3, 4, 5, 600})});
  // Converting a timestamp to a date field drops the time of day instead of failing.
  EXPECT_EQ(ConvertValue(MakeDateField("a"), MakeTimestamp({{2020, 1, 2}, 3, 4, 5, 0})),
            Value{MakeDate(2020, 1, 2)});
  EXPECT_EQ(ConvertValue(MakeStringField("a", 20), 2.25), Value{std::string("2.25")});
  EXPECT_EQ(ValueToText(33000000.0), "33000000");
  EXPECT_EQ(ValueToText(1e-9), "1e-09");
}

TEST(CalendarTest, DayNumbersMatchTheCalendar) {
  // Day 1 is 0001-01-01, so day 365 closes the first year. The other rows cover a century start, a
  // leap day in a year divisible by 400, and the last four-digit date.
  const struct {
    CivilDate d;
    int32_t days;
  } cases[] = {{{1, 1, 1}, 1},
               {{1, 12, 31}, 365},
               {{1900, 1, 1}, 693596},
               {{2000, 2, 29}, 730179},
               {{9999, 12, 31}, 3652059}};
  for (const auto& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.d), c.days);
    CivilDate back = CivilFromDays(c.days);
    EXPECT_EQ(back.year, c.d.year);
    EXPECT_EQ(back.month, c.d.month);
    EXPECT_EQ(back.day, c.d.day);
  }
}

}  // namespace
}  // namespace tarko::packet
