// Day numbers of Date and Timestamp values (day 1 = 0001-01-01, proleptic Gregorian) and their
// calendar parts.
#pragma once

#include <cstdint>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

struct CivilDate {
  int year = 1;
  int month = 1;
  int day = 1;
};
struct CivilDateTime {
  CivilDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

inline constexpr int64_t kMsPerDay = 86400000;

int32_t DaysFromCivil(const CivilDate& d);
CivilDate CivilFromDays(int32_t days);
bool IsValidCivil(const CivilDate& d);

Date MakeDate(int year, int month, int day);
Time MakeTime(int hour, int minute, int second, int millisecond = 0);
Timestamp MakeTimestamp(const CivilDateTime& dt);
CivilDateTime CivilFromTimestamp(const Timestamp& ts);

}  // namespace tarko::packet
