/*
 * Maps calendar dates to running day numbers and back, and builds Time and Timestamp values on
 * top. Both directions count years from 1 March, which puts the leap day at the end of the counted
 * year, and work in 400-year eras of 146097 days. They must use the same shift, kDay1. The
 * conversions do not check their input; IsValidCivil is the separate test for that.
 */
#include "dataaccess/packet/calendar.h"

#include <cmath>

namespace tarko::packet {
namespace {

// Days since 0000-03-01 style era arithmetic on a proleptic Gregorian calendar.
int64_t DaysFromEpoch0(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  // Division truncates toward zero, so y - 399 makes negative years round down to their era.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Months from March on follow a 153-days-per-five-months pattern: March starts at 0, April at
  // (153 + 2) / 5 = 31.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// 0001-01-01 counts as 306 from 0000-03-01, so this is 305 and that date becomes day 1.
const int64_t kDay1 = DaysFromEpoch0(1, 1, 1) - 1;

}  // namespace

int32_t DaysFromCivil(const CivilDate& d) {
  return static_cast<int32_t>(DaysFromEpoch0(d.year, d.month, d.day) - kDay1);
}

CivilDate CivilFromDays(int32_t days) {
  int64_t z = static_cast<int64_t>(days) + kDay1;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365; the last term keeps the era's final day,
  // 146096, in year 399 instead of 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

bool IsValidCivil(const CivilDate& d) {
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  int max = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
  return d.day <= max;
}

Date MakeDate(int year, int month, int day) {
  return Date{DaysFromCivil({year, month, day})};
}

Time MakeTime(int hour, int minute, int second, int millisecond) {
  return Time{((hour * 60 + minute) * 60 + second) * 1000 + millisecond};
}

Timestamp MakeTimestamp(const CivilDateTime& dt) {
  int64_t ms = static_cast<int64_t>(DaysFromCivil(dt.date)) * kMsPerDay +
               MakeTime(dt.hour, dt.minute, dt.second, dt.millisecond).ms;
  return Timestamp{static_cast<double>(ms)};
}

CivilDateTime CivilFromTimestamp(const Timestamp& ts) {
  auto total = static_cast<int64_t>(std::llround(ts.ms));
  int64_t days = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  // A time before day 0 leaves a negative remainder, so a day is borrowed: -1 ms becomes day -1 at
  // 23:59:59.999.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  CivilDateTime dt;
  dt.date = CivilFromDays(static_cast<int32_t>(days));
  dt.millisecond = static_cast<int>(ms % 1000);
  dt.second = static_cast<int>(ms / 1000 % 60);
  dt.minute = static_cast<int>(ms / 60000 % 60);
  dt.hour = static_cast<int>(ms / 3600000);
  return dt;
}

}  // namespace tarko::packet
