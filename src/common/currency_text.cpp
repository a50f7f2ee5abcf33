#include "common/currency_text.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace tarko {
namespace {

// Digits of the integer part with the locale's grouping ("\3" = groups of three, last size
// repeats; an empty or zero size ends grouping).
std::string Group(const std::string& digits, const std::string& grouping, char separator) {
  std::string reversed;
  size_t g = 0;
  int size = grouping.empty() ? 0 : grouping[0];
  int inGroup = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    if (size > 0 && size != CHAR_MAX && inGroup == size) {
      reversed += separator;
      inGroup = 0;
      if (g + 1 < grouping.size()) size = grouping[++g];
    }
    reversed += digits[i];
    ++inGroup;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

std::locale ProcessLocale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    return std::locale::classic();
  }
}

}  // namespace

std::string FormatCurrencyText(double value, int decimals, const std::locale& locale) {
  const auto& punct = std::use_facet<std::moneypunct<char>>(locale);
  char plain[64];
  std::snprintf(plain, sizeof plain, "%.*f", decimals, std::fabs(value));
  std::string text(plain);
  const size_t dot = text.find('.');
  std::string number = Group(text.substr(0, dot), punct.grouping(), punct.thousands_sep());
  if (dot != std::string::npos) number += punct.decimal_point() + text.substr(dot + 1);

  const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
  const std::money_base::pattern format = negative ? punct.neg_format() : punct.pos_format();
  const std::string sign = negative ? punct.negative_sign() : punct.positive_sign();
  std::string out;
  bool valueWritten = false;
  for (char part : format.field) {
    switch (part) {
      case std::money_base::symbol:
        out += punct.curr_symbol();
        break;
      case std::money_base::sign:
        out += sign.empty() ? std::string() : sign.substr(0, 1);
        break;
      case std::money_base::value:
        out += number;
        valueWritten = true;
        break;
      case std::money_base::space:
        out += ' ';
        break;
      default:
        break;
    }
  }
  // Some locales (C.UTF-8 among them) define no monetary pattern at all: the plain number then.
  if (!valueWritten) return (negative ? "-" : "") + number;
  if (sign.size() > 1) out += sign.substr(1);
  // A pattern's space next to an empty symbol leaves a blank at an edge.
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string FormatCurrencyText(double value, int decimals) {
  static const std::locale locale = ProcessLocale();
  return FormatCurrencyText(value, decimals, locale);
}

}  // namespace tarko
