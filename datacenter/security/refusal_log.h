// RefusalLog: the log lines of refused requests, rate-limited so a flood of bad requests cannot
// flood the log. Up to `burst` lines are written per window; past that, refusals are only
// counted, and the first refusal of a later window first writes how many went unlogged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::datacenter {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RefusalLog(size_t burst = 20, std::chrono::seconds window = std::chrono::seconds(60))
      : burst_(burst), window_(window) {}

  // The lines to write for one refusal described by `line` (none while over the limit).
  std::vector<std::string> Note(std::string line, Clock::time_point now);
  // Note at the current time, written to the diagnostic log as errors.
  void Write(std::string line);

 private:
  size_t burst_;
  Clock::duration window_;
  Mutex mutex_;
  Clock::time_point windowStart_ TARKO_GUARDED_BY(mutex_){};
  size_t logged_ TARKO_GUARDED_BY(mutex_) = 0;
  uint64_t unlogged_ TARKO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tarko::datacenter
