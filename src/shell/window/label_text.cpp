/*
 * Turns byte totals and table names into label text; the functions touch no widget, so the form
 * decides when and in which thread a label changes.
 */
#include "shell/window/label_text.h"

#include <exception>

#include "common/currency_text.h"

namespace tarko::window {

namespace {

// The characters are read as unsigned so that bytes from 0x80 up do not compare as negative, which
// would count them as control characters.
bool NeedsQuotes(const std::string& name) {
  for (unsigned char c : name)
    if (c <= ' ' || c == ',' || c == '"') return true;
  return false;
}

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace

QString TrafficLabelText(int64_t totalBytes) {
  // Built once, at the first call. std::locale("") throws when the environment names an unknown
  // locale, and the classic locale is used instead.
  static const std::locale process = [] {
    try {
      return std::locale("");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  return TrafficLabelText(totalBytes, process);
}

QString TrafficLabelText(int64_t totalBytes, const std::locale& locale) {
  const double kilobytes = static_cast<double>(totalBytes) / 1024.0;
  std::string amount = FormatCurrencyText(kilobytes, 2, locale);
  // Locales without a monetary format (C.UTF-8 among them) place no value in their pattern.
  if (amount.find_first_of("0123456789") == std::string::npos)
    amount = FormatCurrencyText(kilobytes, 2, std::locale::classic());
  return QString::fromLocal8Bit(amount) + QStringLiteral(" K");
}

QString CommaText(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ',';
    out += NeedsQuotes(name) ? Quoted(name) : name;
  }
  return QString::fromStdString(out);
}

}  // namespace tarko::window
