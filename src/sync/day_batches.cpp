#include "sync/day_batches.h"

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {

std::vector<DayBatch> BatchDays(const std::vector<DayRows>& kept, int64_t rowLimit) {
  std::vector<DayBatch> batches;
  DayBatch open;
  for (size_t i = 0; i < kept.size(); ++i) {
    open.days.push_back(kept[i].day);
    open.rows += kept[i].rows;
    open.lastPosition = i + 1;
    if (open.rows > rowLimit) {
      open.closedByLimit = true;
      batches.push_back(std::move(open));
      open = DayBatch{};
    }
  }
  // Closing on the days rather than on the row total keeps a day that reported no rows.
  if (!open.days.empty()) batches.push_back(std::move(open));
  return batches;
}

std::string DayListText(const std::vector<std::string>& days) {
  std::string out;
  for (const std::string& d : days) {
    if (!out.empty()) out += ',';
    out += dataaccess::EngineStringLiteral(d);
  }
  return out;
}

}  // namespace tarko::sync
