/*
 * Checks the text helpers with tables of inputs and exact expected outputs: splitting on colons,
 * padding, replacing, number formatting, ASCII case and trimming, and local times. The cases are
 * independent and need no set-up.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <ctime>

#include "common/ascii_text.h"
#include "common/local_time_text.h"
#include "common/number_text.h"

namespace tarko {
namespace {

TEST(ExtractColonFieldTest, Fields) {
  // Fields count from 1 and one leading colon is skipped. A field that is not there gives a single
  // blank, while one that is there but empty gives an empty string. Field 10 takes the rest of the
  // text, colons included: "10:11".
  struct {
    const char* text;
    int n;
    const char* expected;
  } cases[] = {
      {"a:b:c", 2, "b"},   {"a:b:c", 4, " "},    {":a:b", 1, "a"},
      {"1:2:3:4", 3, "3"}, {"1:2:3:4", 11, " "}, {"", 1, " "},
      {"a::c", 2, ""},     {"abc", 0, " "},      {"ab", 2, " "},
      {"a:b", 3, " "},     {"x:10:20", 3, "20"}, {"1:2:3:4:5:6:7:8:9:10:11", 10, "10:11"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractColonField(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(PadAndReplaceTest, Cases) {
  EXPECT_EQ(PadLeftWithZeros("7", 4), "0007");
  EXPECT_EQ(PadLeftWithZeros("12345", 4), "12345");
  EXPECT_EQ(PadLeftWithZeros("", 2), "00");
  EXPECT_EQ(ReplaceText("3.55.10.1", ".", ":"), "3:55:10:1");
  EXPECT_EQ(ReplaceText("aaa", "a", "aa"), "aaaaaa");  // inserted text is not searched again
  EXPECT_EQ(ReplaceText("Abab", "ab", "x"), "Abx");    // case matters
  EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
}

TEST(FormatNumberTextTest, Cases) {
  // Ten digits still get commas, but eleven switch to an exponent with ten significant digits.
  // Fractions are rounded, and -0.4 loses its sign with its digits. Text that is not a number as a
  // whole gives an empty string.
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1234", "1,234"},
      {"134217728", "134,217,728"},
      {"999", "999"},
      {"0", "0"},
      {"-1234567", "-1,234,567"},
      {" 1234.5 ", "1,235"},
      {"-0.4", "0"},
      {"1e3", "1,000"},
      {"+42", "42"},
      {"9999999999", "9,999,999,999"},
      {"17179869184", "1.717986918E10"},
      {"", ""},
      {"abc", ""},
      {"12abc", ""},
      {"1,234", ""},
      {"inf", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumberText(c.text), c.expected) << c.text;
}

// Thai bytes (TIS-620, above 127) never change case and never count as blanks.
TEST(AsciiTextTest, OnlyAsciiLettersAndBlanks) {
  EXPECT_EQ(AsciiUpperCase("select \xCA\xC7 from t"), "SELECT \xCA\xC7 FROM T");
  EXPECT_EQ(AsciiLowerCase("Data.CDS \xC1\xA1"), "data.cds \xC1\xA1");
  EXPECT_TRUE(EqualsNoCase("CommandText", "commandtext"));
  // The two bytes differ only by 0x20, the same distance as between ASCII cases, so careless
  // folding would make them equal.
  EXPECT_FALSE(EqualsNoCase("\xCA", "\xEA"));
  EXPECT_FALSE(EqualsNoCase("Data", "Datum"));
  EXPECT_EQ(TrimControlAndBlanks("\t\r\n select 1 \x01"), "select 1");
  EXPECT_EQ(TrimControlAndBlanks("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(LocalTimeTextTest, StatusAndFileNameForms) {
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  // With -1 mktime works out itself whether daylight saving time applies, so the hour reads back
  // as 3 in the machine's own zone.
  local.tm_isdst = -1;
  const auto when =
      std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(67);
  EXPECT_EQ(LocalTimeText(when, ':'), "2024-01-02 03:04:05.067");
  EXPECT_EQ(LocalTimeText(when, '.'), "2024-01-02 03.04.05.067");
}

}  // namespace
}  // namespace tarko
