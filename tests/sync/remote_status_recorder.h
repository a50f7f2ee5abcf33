// StatusRecorder: a status view that keeps every line added and every rewrite, for the tests of
// the engine's remote operations. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "status/status_view.h"

namespace tarko::sync {

class StatusRecorder : public status::StatusView {
 public:
  using StatusLine = status::StatusLine;
  struct Event {
    bool added;  // false: a rewrite of the last line
    std::string kind;
    std::string text;
  };

  LineId AddStatusLine(const StatusLine& line) override {
    MutexLock lock(mutex_);
    events_.push_back({true, line.kind, line.text});
    return ++lines_;
  }
  void RewriteStatusLine(LineId id, const StatusLine& line) override {
    MutexLock lock(mutex_);
    if (id != 0) events_.push_back({false, line.kind, line.text});
  }
  std::vector<Event> Events() {
    MutexLock lock(mutex_);
    return events_;
  }
  std::vector<std::string> Texts(bool added) {
    std::vector<std::string> out;
    for (const auto& e : Events()) {
      if (e.added == added) out.push_back(e.text);
    }
    return out;
  }
  void Clear() {
    MutexLock lock(mutex_);
    events_.clear();
  }

 private:
  Mutex mutex_;
  std::vector<Event> events_ TARKO_GUARDED_BY(mutex_);
  LineId lines_ TARKO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tarko::sync
