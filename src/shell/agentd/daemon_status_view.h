// The headless front end's status list: lines go to a stream as "time kind text" (TIS-620 shown
// as UTF-8), and the list keeps the usual trimming. A rewrite is printed only when its kind or
// text differ from what that line last showed, so the once-a-second wait line appears once a
// minute instead of every second.
#pragma once

#include <ostream>
#include <string>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "status/status_list.h"

namespace tarko::shell {

class DaemonStatusView : public status::StatusList {
 public:
  explicit DaemonStatusView(std::ostream& out) : out_(out) {}
  LineId AddStatusLine(const status::StatusLine& line) override;
  void RewriteStatusLine(LineId id, const status::StatusLine& line) override;
  // Printed lines stay: the headless agent never waits for a reader.
  bool KeepsEveryRewrite() const override { return true; }

 private:
  void Print(const status::StatusLine& line) TARKO_REQUIRES(mutex_);
  Mutex mutex_;
  std::ostream& out_ TARKO_GUARDED_BY(mutex_);
  LineId lastRewritten_ TARKO_GUARDED_BY(mutex_) = 0;
  std::string lastRewriteText_ TARKO_GUARDED_BY(mutex_);  // kind + text last printed for it
};

}  // namespace tarko::shell
