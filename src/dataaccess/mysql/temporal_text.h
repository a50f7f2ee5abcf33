// MySQL date and time texts <-> packet Date and Timestamp values, both ways without loss.
//
// Calendar dates (year >= 1, valid month and day) use the packet's day numbers (>= 1). Dates the
// server can hold but the calendar cannot (the zero date, zero month or day, year 0) are kept as
// the non-positive number -(yyyymmdd): '0000-00-00' is day 0, '2020-05-00' is -20200500. A
// Timestamp does the same with -(yyyymmdd * 86400000 + milliseconds of the day).
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::dataaccess {

// Both readers throw std::invalid_argument on text the server never writes.
packet::Date DateFromMySqlText(std::string_view text);            // "YYYY-MM-DD"
packet::Timestamp TimestampFromMySqlText(std::string_view text);  // "YYYY-MM-DD hh:mm:ss[.fff]"

std::string MySqlTextFromDate(packet::Date d);            // "YYYY-MM-DD"
std::string MySqlTextFromTimestamp(packet::Timestamp t);  // "YYYY-MM-DD hh:mm:ss[.fff]"
std::string MySqlTextFromTime(packet::Time t);            // "hh:mm:ss[.fff]", may be negative

}  // namespace tarko::dataaccess
