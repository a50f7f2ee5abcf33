/*
 * Picks the lines to write under the lock; the log write itself happens after it is released.
 */
#include "datacenter/security/refusal_log.h"

#include "common/diagnostic_log.h"

namespace tarko::datacenter {

std::vector<std::string> RefusalLog::Note(std::string line, Clock::time_point now) {
  std::vector<std::string> out;
  MutexLock lock(mutex_);
  // A zero logged_ makes the very first refusal open the window.
  if (logged_ == 0 || now - windowStart_ >= window_) {
    if (unlogged_ > 0) {
      out.push_back(std::to_string(unlogged_) +
                    " more refused requests were not logged one by one");
    }
    windowStart_ = now;
    logged_ = 0;
    unlogged_ = 0;
  }
  if (logged_ < burst_) {
    ++logged_;
    out.push_back(std::move(line));
  } else {
    // With burst 20, 25 refusals leave 5 here, reported by the next window's first refusal.
    ++unlogged_;
  }
  return out;
}

void RefusalLog::Write(std::string line) {
  for (const auto& l : Note(std::move(line), Clock::now())) diag::LogError(l);
}

}  // namespace tarko::datacenter
