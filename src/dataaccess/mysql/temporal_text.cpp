/*
 * Converts between MySQL's date and time texts and the packet's Date, Timestamp and Time values.
 * Reading cuts fields from fixed positions in the text, then picks one of two number forms by
 * whether the date exists in the calendar; writing picks the form back from the size of the number
 * alone. That works because calendar dates give day 1 or later, while the others give zero or
 * less. Text that breaks the layout ends in std::invalid_argument.
 */
#include "dataaccess/mysql/temporal_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "dataaccess/packet/calendar.h"

namespace tarko::dataaccess {
namespace {

using packet::kMsPerDay;

int Digits(std::string_view text, size_t pos, size_t count) {
  int v = 0;
  // Tested first, because the pointers handed to from_chars are formed from pos and count.
  if (pos + count > text.size())
    throw std::invalid_argument("bad date/time text: " + std::string(text));
  auto r = std::from_chars(text.data() + pos, text.data() + pos + count, v);
  // from_chars stops quietly at the first character it cannot use, so the end pointer is compared
  // too; otherwise "2x" would read as 2.
  if (r.ec != std::errc() || r.ptr != text.data() + pos + count)
    throw std::invalid_argument("bad date/time text: " + std::string(text));
  return v;
}

packet::CivilDate ParseDate(std::string_view text) {
  // The length test comes first to keep both dash lookups in bounds. Text after the tenth
  // character is ignored here, so a full timestamp text can be passed.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-')
    throw std::invalid_argument("bad date text: " + std::string(text));
  return {Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2)};
}

int64_t YyyyMmDd(const packet::CivilDate& d) {
  return int64_t{d.year} * 10000 + d.month * 100 + d.day;
}

packet::CivilDate FromYyyyMmDd(int64_t n) {
  return {static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100), static_cast<int>(n % 100)};
}

// Year 0 is refused here because IsValidCivil does not look at the year, and its day numbers would
// fall below 1, into the range of the other form.
bool IsCalendarDate(const packet::CivilDate& d) {
  return d.year >= 1 && packet::IsValidCivil(d);
}

// Milliseconds of "hh:mm:ss[.f...]" starting at pos; fractions beyond milliseconds are refused
// (callers map such columns to text).
int64_t ParseDayMs(std::string_view text, size_t pos) {
  if (text.size() < pos + 8 || text[pos + 2] != ':' || text[pos + 5] != ':')
    throw std::invalid_argument("bad time text: " + std::string(text));
  int64_t ms = (int64_t{Digits(text, pos, 2)} * 3600 + Digits(text, pos + 3, 2) * 60 +
                Digits(text, pos + 6, 2)) *
               1000;
  size_t frac = pos + 8;
  if (frac < text.size()) {
    if (text[frac] != '.') throw std::invalid_argument("bad time text: " + std::string(text));
    std::string_view digits = text.substr(frac + 1);
    if (digits.empty() || digits.size() > 6)
      throw std::invalid_argument("bad time text: " + std::string(text));
    // The first digit counts hundreds: ".25" adds 2 * 100 and 5 * 10, which is 250 ms. Digits four
    // to six are accepted only when they are zero.
    int scale = 100;
    for (size_t i = 0; i < digits.size(); ++i) {
      int d = Digits(digits, i, 1);
      if (i >= 3) {
        if (d != 0) throw std::invalid_argument("sub-millisecond time: " + std::string(text));
        continue;
      }
      ms += d * scale;
      scale /= 10;
    }
  }
  return ms;
}

std::string DateText(const packet::CivilDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Hours are not wrapped at 24, so 360000000 ms gives "100:00:00". The fraction appears only when
// it is not zero.
std::string DayMsText(int64_t ms) {
  char buf[32];
  int64_t s = ms / 1000;
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  std::string out = buf;
  if (ms % 1000 != 0) {
    std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(ms % 1000));
    out += buf;
  }
  return out;
}

}  // namespace

packet::Date DateFromMySqlText(std::string_view text) {
  packet::CivilDate d = ParseDate(text);
  if (IsCalendarDate(d)) return packet::Date{packet::DaysFromCivil(d)};
  return packet::Date{static_cast<int32_t>(-YyyyMmDd(d))};
}

packet::Timestamp TimestampFromMySqlText(std::string_view text) {
  packet::CivilDate d = ParseDate(text);
  int64_t ms = text.size() > 10 ? ParseDayMs(text, 11) : 0;
  if (IsCalendarDate(d))
    return packet::Timestamp{
        static_cast<double>(int64_t{packet::DaysFromCivil(d)} * kMsPerDay + ms)};
  // Date and time are negated together, so one division by kMsPerDay separates them again. The
  // largest size, about 8.64e15, is below 2^53, so the double holds it exactly.
  return packet::Timestamp{-static_cast<double>(YyyyMmDd(d) * kMsPerDay + ms)};
}

std::string MySqlTextFromDate(packet::Date d) {
  if (d.days >= 1) return DateText(packet::CivilFromDays(d.days));
  return DateText(FromYyyyMmDd(-int64_t{d.days}));
}

std::string MySqlTextFromTimestamp(packet::Timestamp t) {
  // llround has no usable result for NaN or infinity.
  if (!std::isfinite(t.ms)) throw std::invalid_argument("timestamp is not a number");
  int64_t total = std::llround(t.ms);
  packet::CivilDate date;
  int64_t dayMs;
  // Day 1 begins at kMsPerDay, so a smaller total is read as the negated form.
  if (total >= kMsPerDay) {
    date = packet::CivilFromDays(static_cast<int32_t>(total / kMsPerDay));
    dayMs = total % kMsPerDay;
  } else {
    int64_t n = -total;
    date = FromYyyyMmDd(n / kMsPerDay);
    dayMs = n % kMsPerDay;
  }
  return DateText(date) + " " + DayMsText(dayMs);
}

std::string MySqlTextFromTime(packet::Time t) {
  int64_t ms = t.ms;
  // The sign is taken off first, since / and % on a negative number would make each part negative.
  return ms < 0 ? "-" + DayMsText(-ms) : DayMsText(ms);
}

}  // namespace tarko::dataaccess
