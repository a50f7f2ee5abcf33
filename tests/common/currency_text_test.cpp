#include "common/currency_text.h"

#include <gtest/gtest.h>

namespace tarko {
namespace {

// A locale whose monetary settings are those of a Thai desktop: symbol first, no blank,
// "," grouping in threes, "." decimals, a leading minus.
class BahtPunct : public std::moneypunct<char> {
 protected:
  char do_decimal_point() const override { return '.'; }
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
  std::string do_curr_symbol() const override { return "\xbf"; }
  std::string do_negative_sign() const override { return "-"; }
  pattern do_pos_format() const override { return {{symbol, none, value, none}}; }
  pattern do_neg_format() const override { return {{sign, symbol, value, none}}; }
};

// A locale that puts the symbol after the amount with a blank and groups with ".".
class SuffixPunct : public std::moneypunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
  std::string do_curr_symbol() const override { return "EUR"; }
  pattern do_pos_format() const override { return {{value, space, symbol, none}}; }
};

// A locale that defines no monetary pattern at all, as C.UTF-8 does.
class NoPatternPunct : public std::moneypunct<char> {
 protected:
  std::string do_negative_sign() const override { return "-"; }
  pattern do_pos_format() const override { return {{none, none, none, none}}; }
  pattern do_neg_format() const override { return {{none, none, none, none}}; }
};

TEST(CurrencyText, FollowsTheLocalesMonetaryFormat) {
  const std::locale baht(std::locale::classic(), new BahtPunct);
  const std::locale suffix(std::locale::classic(), new SuffixPunct);
  const struct {
    const std::locale* locale;
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {&baht, 1536.0 / 1024, 2,
       "\xbf"
       "1.50"},
      {&baht, 1234567.891, 2,
       "\xbf"
       "1,234,567.89"},
      {&baht, 720, 0,
       "\xbf"
       "720"},
      {&baht, 1000, 0,
       "\xbf"
       "1,000"},
      {&baht, -12.5, 2,
       "-\xbf"
       "12.50"},
      {&suffix, 1234.5, 2, "1.234,50 EUR"},
      {&suffix, 0, 0, "0 EUR"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatCurrencyText(c.value, c.decimals, *c.locale), c.text) << c.value;
}

TEST(CurrencyText, ClassicLocaleHasNoSymbolOrGrouping) {
  EXPECT_EQ(FormatCurrencyText(1.5, 2, std::locale::classic()), "1.50");
  EXPECT_EQ(FormatCurrencyText(43200, 0, std::locale::classic()), "43200");
}

TEST(CurrencyText, ALocaleWithoutAPatternStillShowsTheNumber) {
  const std::locale bare(std::locale::classic(), new NoPatternPunct);
  EXPECT_EQ(FormatCurrencyText(720, 0, bare), "720");
  EXPECT_EQ(FormatCurrencyText(-3.5, 2, bare), "-3.50");
}

}  // namespace
}  // namespace tarko
