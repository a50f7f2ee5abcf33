/*
 * Converts between packet values, local time and text, and builds pieces of SQL text for the sync
 * code. The functions share no state. They differ in how they treat bad input: some throw, while
 * others return a fallback, a zero timestamp or an empty list, so the choice of function decides
 * whether an error is noticed.
 */
#include "sync/table_values.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/ascii_text.h"
#include "common/number_text.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/value_convert.h"
#include "platform/local_time.h"

namespace tarko::sync {
namespace {

[[noreturn]] void NotAnInteger(const std::string& text) {
  throw std::invalid_argument("'" + text + "' is not a valid integer value");
}

packet::CivilDateTime LocalCivilNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // Stays at its default values if the calendar conversion fails.
  packet::CivilDateTime dt;
  if (auto tm = platform::LocalCalendarTime(seconds)) {
    dt.date = {tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday};
    dt.hour = tm->tm_hour;
    dt.minute = tm->tm_min;
    dt.second = tm->tm_sec;
    dt.millisecond = static_cast<int>(ms);
  }
  return dt;
}

}  // namespace

int64_t TextToInt64(const std::string& text) {
  const std::string t = TrimControlAndBlanks(text);
  // std::from_chars does not accept a leading plus sign, so it is stepped over.
  size_t begin = !t.empty() && t[0] == '+' ? 1 : 0;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(t.data() + begin, t.data() + t.size(), value);
  // The whole trimmed text must be a number: "12" passes, while "", "+", "12a" and a value beyond
  // 64 bits throw.
  if (t.size() == begin || ec != std::errc() || ptr != t.data() + t.size()) NotAnInteger(text);
  return value;
}

// Does not throw for unreadable text. NULL gives 0 and not `fallback`; the fallback is for text
// that is not entirely a number and for unsigned values above INT64_MAX.
int64_t ValueToInt64Or(const packet::Value& v, int64_t fallback) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* u = std::get_if<uint64_t>(&v))
    return *u > static_cast<uint64_t>(INT64_MAX) ? fallback : static_cast<int64_t>(*u);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  const std::string text = packet::ValueToText(v);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() ? n : fallback;
}

packet::Timestamp ZeroTimestamp() {
  return packet::MakeTimestamp(packet::CivilDateTime{{1899, 12, 30}, 0, 0, 0, 0});
}

// Values of other types, text included, become the zero timestamp and are not parsed.
packet::Timestamp ValueToTimestamp(const packet::Value& v) {
  if (const auto* t = std::get_if<packet::Timestamp>(&v)) return *t;
  if (const auto* d = std::get_if<packet::Date>(&v))
    return packet::Timestamp{static_cast<double>(d->days) * packet::kMsPerDay};
  return ZeroTimestamp();
}

// Two values count as "no time": zero milliseconds and the one ZeroTimestamp makes.
bool IsZeroTimestamp(const packet::Timestamp& t) {
  return t.ms == 0 || t == ZeroTimestamp();
}

packet::Timestamp LocalNow() {
  return packet::MakeTimestamp(LocalCivilNow());
}

packet::Timestamp LocalToday() {
  packet::CivilDateTime dt;
  dt.date = LocalCivilNow().date;
  return packet::MakeTimestamp(dt);
}

std::string SqlDateText(const packet::Timestamp& t) {
  const packet::CivilDate d = packet::CivilFromTimestamp(t).date;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

std::string FormatCount(int64_t n) {
  return FormatNumberText(std::to_string(n));
}

std::string FormatPercent(double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", std::fabs(percent));
  std::string plain(text);
  const size_t dot = plain.find('.');
  std::string grouped;
  for (size_t i = 0; i < dot; ++i) {
    // A comma goes in where the digits left before the dot are a multiple of three: 1234567.891
    // becomes "1,234,567.891".
    if (i > 0 && (dot - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  grouped += plain.substr(dot);
  // The sign is added last, so -0.0004 rounds to "0.000" and does not show as "-0.000".
  return percent < 0 && grouped != "0.000" ? "-" + grouped : grouped;
}

bool IsPlainSqlName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$';
    if (!ok) return false;
  }
  return true;
}

void RequirePlainSqlName(std::string_view name, std::string_view what) {
  if (!IsPlainSqlName(name))
    throw std::invalid_argument(std::string(what) + " is not a plain name : " + std::string(name));
}

// Text without quotes, backslashes or control characters is just put in double quotes; the rest
// goes through the escaping function.
std::string SqlTextLiteral(std::string_view value) {
  const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == '"' || c == '\'' || c == '\\' || b < 0x20 || b == 0x7f;
  });
  if (plain) return "\"" + std::string(value) + "\"";
  return dataaccess::EngineStringLiteral(value);
}

// The reference points into `p`, so `p` must outlive its use.
const packet::DataPacket& RequiredPacket(const std::optional<packet::DataPacket>& p) {
  if (!p) throw std::runtime_error("No data packet returned");
  return *p;
}

std::vector<std::string> ColumnTexts(const packet::DataPacket& p, size_t column) {
  std::vector<std::string> out;
  if (p.fieldCount() <= column) return out;
  out.reserve(p.rowCount());
  for (size_t r = 0; r < p.rowCount(); ++r) out.push_back(packet::ValueToText(p.value(r, column)));
  return out;
}

// Makes LIKE match the name literally: a_b becomes a\_b. The result is a pattern and still has to
// be made into an SQL literal.
std::string SqlLikeExact(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '_' || c == '%') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace tarko::sync
