// Days of the by-date mode gathered into batches: a batch closes as soon as its rows exceed a
// limit and goes to a date-slice thread; what is left at the end is sent by the mode itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarko::sync {

struct DayRows {
  std::string day;   // the day as its statements write it (yyyy-mm-dd for a date column)
  int64_t rows = 0;  // local rows of the day
};

struct DayBatch {
  std::vector<std::string> days;
  int64_t rows = 0;
  bool closedByLimit = false;  // false only for the last, smaller batch
  // Position (1-based) of the batch's last day among all kept days.
  size_t lastPosition = 0;
};

// Every kept day lands in exactly one batch, in order; no batch is empty.
std::vector<DayBatch> BatchDays(const std::vector<DayRows>& kept, int64_t rowLimit = 500);

// The inside of "in (...)" for the days: each a text literal, joined with ",".
std::string DayListText(const std::vector<std::string>& days);

}  // namespace tarko::sync
