/*
 * Converts a cell value to the alternative a field's kind needs, and any value to text.
 * ConvertValue refuses NULL and picks one converter by kind; each of these handles the
 * alternatives it can take over directly and sends the others through ValueToText and a strict
 * parser. Text is thus the common path between unrelated kinds, and a change to a text form also
 * changes which conversions succeed. Failures end in CannotConvert, which quotes the value and
 * names the field.
 */
#include "dataaccess/packet/value_convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/ascii_text.h"
#include "dataaccess/packet/calendar.h"

namespace tarko::packet {
namespace {

[[noreturn]] void CannotConvert(const FieldDesc& f, const Value& v) {
  throw PacketError("'" + ValueToText(v) + "' is not a valid value for field '" + f.name + "'");
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Succeeds only if the number uses up the whole trimmed text, so "12x" and "" fail, as does a
// number out of T's range. from_chars does not accept a leading plus, hence its removal.
template <typename T>
bool ParseWhole(std::string_view s, T& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseDouble(std::string_view s, double& out) {
  return ParseWhole(s, out);
}

// Digits of `s` at [pos, pos+n) as a number, or -1.
int Digits(std::string_view s, size_t pos, size_t n) {
  // Callers may ask for positions past the end, and get -1 instead of a read out of bounds.
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool ParseDate(std::string_view s, CivilDate& d) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  d = {Digits(s, 0, 4), Digits(s, 5, 2), Digits(s, 8, 2)};
  // The year test also catches the -1 that Digits returns for a non-digit.
  return d.year >= 1 && IsValidCivil(d);
}

// "hh:nn:ss" with optional ".z..." (milliseconds, extra digits dropped).
bool ParseTime(std::string_view s, int32_t& ms) {
  if (s.size() < 8 || s[2] != ':' || s[5] != ':') return false;
  int h = Digits(s, 0, 2), m = Digits(s, 3, 2), sec = Digits(s, 6, 2);
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
  int frac = 0;
  if (s.size() > 8) {
    if (s[8] != '.' || s.size() == 9) return false;
    // Pads on the right because these are decimal places: ".5" becomes "500", which is 500 ms, and
    // ".1239" is cut to 123 ms.
    std::string z(s.substr(9, 3));
    z.resize(3, '0');
    frac = Digits(z, 0, 3);
    // The dropped digits are checked too, so ".123x" is refused.
    if (frac < 0 || Digits(s, 9, s.size() - 9) < 0) return false;
  }
  ms = MakeTime(h, m, sec, frac).ms;
  return true;
}

bool ParseTimestamp(std::string_view s, Timestamp& ts) {
  CivilDate d;
  // Shorter text passes through substr unchanged and fails ParseDate's length test.
  if (!ParseDate(s.substr(0, 10), d)) return false;
  int32_t ms = 0;
  if (s.size() > 10 && (s[10] != ' ' && s[10] != 'T')) return false;
  // A separator must be followed by a time; a date alone means midnight.
  if (s.size() > 10 && !ParseTime(s.substr(11), ms)) return false;
  // Multiplied in 64 bits, since 32 bits hold the milliseconds of only 24 days.
  ts.ms = static_cast<double>(static_cast<int64_t>(DaysFromCivil(d)) * kMsPerDay + ms);
  return true;
}

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  // Pads but does not cut, so a value wider than the width keeps all its digits.
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Splits by division and remainder: 3723004 gives 01, 02, 03 and 4 ms, written "01:02:03.004".
// Hours are not wrapped at 24.
std::string TimeText(int64_t ms) {
  std::string s = Pad(static_cast<int>(ms / 3600000), 2) + ":" +
                  Pad(static_cast<int>(ms / 60000 % 60), 2) + ":" +
                  Pad(static_cast<int>(ms / 1000 % 60), 2);
  if (ms % 1000 != 0) s += "." + Pad(static_cast<int>(ms % 1000), 3);
  return s;
}

std::string DateText(const CivilDate& d) {
  return Pad(d.year, 4) + "-" + Pad(d.month, 2) + "-" + Pad(d.day, 2);
}

// Shortest exact text; plain digits for the magnitudes data usually has.
std::string DoubleText(double d) {
  char buf[400];
  double a = std::fabs(d);
  // Within these bounds 1e20 is written as a 1 with twenty zeros; outside them to_chars may use an
  // exponent. NaN and infinity fail the comparisons and take the second form.
  bool plain = a == 0 || (a >= 1e-6 && a < 1e21);
  auto r = plain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                 : std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

Value ToInt(const FieldDesc& f, const Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* u = std::get_if<uint64_t>(&v)) {
    if (*u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) CannotConvert(f, v);
    return static_cast<int64_t>(*u);
  }
  if (auto* b = std::get_if<bool>(&v)) return int64_t{*b ? 1 : 0};
  if (auto* d = std::get_if<double>(&v)) {
    // NaN differs from itself and so fails the first test; infinity fails the second. The bound
    // lies just below 2^63 (about 9.22e18), which keeps the cast defined.
    if (std::trunc(*d) != *d || std::fabs(*d) >= 9.2e18) CannotConvert(f, v);
    return static_cast<int64_t>(*d);
  }
  int64_t out = 0;
  // Strings, decimals and dates arrive here as text. A decimal "5.00" is refused because ".00"
  // remains after the 5.
  if (!ParseWhole(ValueToText(v), out)) CannotConvert(f, v);
  return out;
}

Value ToUInt(const FieldDesc& f, const Value& v) {
  if (auto* u = std::get_if<uint64_t>(&v)) return *u;
  if (auto* i = std::get_if<int64_t>(&v)) {
    if (*i < 0) CannotConvert(f, v);
    return static_cast<uint64_t>(*i);
  }
  if (auto* b = std::get_if<bool>(&v)) return uint64_t{*b ? 1u : 0u};
  if (auto* d = std::get_if<double>(&v)) {
    // The bound lies just below 2^64 (about 1.84e19), so the cast stays defined. NaN fails the
    // first test.
    if (std::trunc(*d) != *d || *d < 0 || *d >= 1.8e19) CannotConvert(f, v);
    return static_cast<uint64_t>(*d);
  }
  uint64_t out = 0;
  if (!ParseWhole(ValueToText(v), out)) CannotConvert(f, v);
  return out;
}

Value ToBool(const FieldDesc& f, const Value& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
  if (auto* u = std::get_if<uint64_t>(&v)) return *u != 0;
  // Doubles are judged by their text: 1.0 reads "1" and is true, 2.0 is refused, while an integer
  // 2 is true above.
  const std::string t = AsciiLowerCase(std::string(Trim(ValueToText(v))));
  if (t == "true" || t == "1") return true;
  if (t == "false" || t == "0") return false;
  CannotConvert(f, v);
}

Value ToFloat(const FieldDesc& f, const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  // Integers beyond 2^53 may be rounded to the nearest double.
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* u = std::get_if<uint64_t>(&v)) return static_cast<double>(*u);
  double out = 0;
  if (!ParseDouble(ValueToText(v), out)) CannotConvert(f, v);
  return out;
}

Value ToDecimal(const FieldDesc& f, const Value& v) {
  if (auto* d = std::get_if<Decimal>(&v)) return *d;
  // These have a text form, but it is not a number.
  if (std::holds_alternative<bool>(v) || std::holds_alternative<Date>(v) ||
      std::holds_alternative<Time>(v) || std::holds_alternative<Timestamp>(v))
    CannotConvert(f, v);
  std::string t(Trim(ValueToText(v)));
  // Exponents are written out with 17 decimals, so "1e3" becomes "1000." and 17 zeros. The buffer
  // has room for the largest double, which has 309 digits before the point.
  if (t.find_first_of("eE") != std::string::npos) {
    double d = 0;
    if (!ParseDouble(t, d)) CannotConvert(f, v);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", 17, d);
    t = buf;
  }
  return Decimal{t};
}

Value ToDate(const FieldDesc& f, const Value& v) {
  if (auto* d = std::get_if<Date>(&v)) return *d;
  // Drops the time of day by going through the civil date.
  if (auto* ts = std::get_if<Timestamp>(&v))
    return Date{DaysFromCivil(CivilFromTimestamp(*ts).date)};
  Timestamp ts;
  if (!ParseTimestamp(Trim(ValueToText(v)), ts)) CannotConvert(f, v);
  return Date{DaysFromCivil(CivilFromTimestamp(ts).date)};
}

Value ToTime(const FieldDesc& f, const Value& v) {
  if (auto* t = std::get_if<Time>(&v)) return *t;
  if (auto* ts = std::get_if<Timestamp>(&v)) {
    CivilDateTime dt = CivilFromTimestamp(*ts);
    return MakeTime(dt.hour, dt.minute, dt.second, dt.millisecond);
  }
  int32_t ms = 0;
  // Takes a time alone; text that starts with a date fails at the colon positions.
  if (!ParseTime(Trim(ValueToText(v)), ms)) CannotConvert(f, v);
  return Time{ms};
}

Value ToTimestamp(const FieldDesc& f, const Value& v) {
  if (auto* ts = std::get_if<Timestamp>(&v)) return *ts;
  if (auto* d = std::get_if<Date>(&v))
    return Timestamp{static_cast<double>(static_cast<int64_t>(d->days) * kMsPerDay)};
  Timestamp ts;
  if (!ParseTimestamp(Trim(ValueToText(v)), ts)) CannotConvert(f, v);
  return ts;
}

}  // namespace

Value ConvertValue(const FieldDesc& f, const Value& v) {
  // Tested before the dispatch because NULL's text is empty, and a text field would otherwise
  // store it as an ordinary empty string.
  if (std::holds_alternative<std::monostate>(v)) CannotConvert(f, v);
  switch (f.kind()) {
    case FieldKind::Int:
      return ToInt(f, v);
    case FieldKind::UInt:
      return ToUInt(f, v);
    case FieldKind::Bool:
      return ToBool(f, v);
    case FieldKind::Float:
      return ToFloat(f, v);
    case FieldKind::Bcd:
    case FieldKind::FmtBcd:
      return ToDecimal(f, v);
    case FieldKind::Date:
      return ToDate(f, v);
    case FieldKind::Time:
      return ToTime(f, v);
    case FieldKind::Timestamp:
      return ToTimestamp(f, v);
    default:
      if (auto* s = std::get_if<std::string>(&v)) return *s;
      return ValueToText(v);
  }
}

std::string ValueToText(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t u) const { return std::to_string(u); }
    std::string operator()(double d) const { return DoubleText(d); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(Date d) const { return DateText(CivilFromDays(d.days)); }
    std::string operator()(Time t) const { return TimeText(t.ms); }
    std::string operator()(Timestamp ts) const {
      CivilDateTime dt = CivilFromTimestamp(ts);
      // Rebuilds the time of day in milliseconds so that TimeText formats it the same way as a
      // Time.
      return DateText(dt.date) + " " +
             TimeText(MakeTime(dt.hour, dt.minute, dt.second, dt.millisecond).ms);
    }
    std::string operator()(const Decimal& d) const { return d.text; }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace tarko::packet
