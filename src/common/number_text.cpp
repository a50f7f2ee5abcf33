/*
 * Parses the text into a double, rounds it, and picks one of two renderings by the size of the
 * rounded value. Text that does not parse ends as an empty string.
 */
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tarko {
namespace {

std::optional<double> ParseNumber(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  if (begin < end && text[begin] == '+') ++begin;
  // from_chars does not accept a leading "+", so one is skipped above; a second one, as in "++5",
  // is refused here.
  if (begin == end || text[begin] == '+') return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  // from_chars also reads "inf" and "nan", which the isfinite test turns away.
  if (ec != std::errc() || ptr != text.data() + end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string Grouped(double rounded) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(rounded));
  std::string plain(digits), out;
  for (size_t i = 0; i < plain.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 before index 1
    // (six left) and index 4 (three left).
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return rounded < 0 ? "-" + out : out;
}

// General form: mantissa with trailing zeros dropped, "E" and the exponent without "+".
std::string General(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9E", value);
  std::string s(text);
  size_t e = s.find('E');
  std::string mantissa = s.substr(0, e);
  // stoi reads "+10" as 10, which drops the plus sign.
  int exponent = std::stoi(s.substr(e + 1));
  while (mantissa.back() == '0') mantissa.pop_back();
  // 1.500000000E+10 ends as "1.5E10"; 2.000000000E+10 loses its point too and ends as "2E10".
  if (mantissa.back() == '.') mantissa.pop_back();
  return mantissa + "E" + std::to_string(exponent);
}

}  // namespace

std::string FormatNumberText(const std::string& text) {
  auto value = ParseNumber(text);
  if (!value) return {};
  double rounded = std::round(*value);
  if (std::fabs(rounded) >= 1e10) return General(*value);
  if (rounded == 0) return "0";
  return Grouped(rounded);
}

}  // namespace tarko
