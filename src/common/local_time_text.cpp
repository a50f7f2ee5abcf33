/*
 * Joins the calendar fields of a time point with its milliseconds, which the conversion to time_t
 * drops.
 */
#include "common/local_time_text.h"

#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace tarko {

std::string LocalTimeText(std::chrono::system_clock::time_point when, char timeSeparator) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  // Times before 1970 leave a negative remainder: -1 becomes 999.
  if (ms < 0) ms += 1000;
  char out[96] = {};
  const std::optional<std::tm> tm = platform::LocalCalendarTime(system_clock::to_time_t(when));
  if (!tm) {
    // Without a calendar time only the milliseconds are returned, such as ".007".
    std::snprintf(out, sizeof out, ".%03d", static_cast<int>(ms));
    return out;
  }
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d%c%02d%c%02d.%03d", tm->tm_year + 1900,
                tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, timeSeparator, tm->tm_min, timeSeparator,
                tm->tm_sec, static_cast<int>(ms));
  return out;
}

}  // namespace tarko
