// StatusList: the status lines as a list (for tests and front ends that keep their own copy).
// Once it holds more than 5000 lines, adding one first trims it to the last 1000. Lines have ids
// that never repeat, so a rewrite of a trimmed line does nothing.
#pragma once

#include <chrono>
#include <deque>
#include <ostream>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "status/status_view.h"

namespace tarko::status {

inline constexpr size_t kStatusListTrimAbove = 5000;
inline constexpr size_t kStatusListTrimTo = 1000;

// Local time as "yyyy-mm-dd hh:nn:ss.zzz".
std::string FormatStatusTime(std::chrono::system_clock::time_point when);

class StatusList : public StatusView {
 public:
  LineId AddStatusLine(const StatusLine& line) override;
  void RewriteStatusLine(LineId id, const StatusLine& line) override;

  std::vector<StatusLine> Lines() const;
  size_t Count() const;

 private:
  struct Entry {
    LineId id;
    StatusLine line;
  };
  mutable Mutex mutex_;
  std::deque<Entry> lines_ TARKO_GUARDED_BY(mutex_);  // ids ascend by one from front to back
  LineId nextId_ TARKO_GUARDED_BY(mutex_) = 1;
};

// Prints every added or rewritten line ("time kind text", TIS-620 shown as UTF-8) and keeps the
// list as well, for the headless front end.
class ConsoleStatusView : public StatusList {
 public:
  explicit ConsoleStatusView(std::ostream& out) : out_(out) {}
  LineId AddStatusLine(const StatusLine& line) override;
  void RewriteStatusLine(LineId id, const StatusLine& line) override;
  bool KeepsEveryRewrite() const override { return true; }

 private:
  void Print(const StatusLine& line);
  Mutex printMutex_;
  std::ostream& out_ TARKO_GUARDED_BY(printMutex_);
};

}  // namespace tarko::status
