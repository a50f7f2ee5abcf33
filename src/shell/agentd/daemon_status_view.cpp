#include "shell/agentd/daemon_status_view.h"

#include "dataaccess/packet/tis620.h"

namespace tarko::shell {

status::StatusView::LineId DaemonStatusView::AddStatusLine(const status::StatusLine& line) {
  const LineId id = StatusList::AddStatusLine(line);
  MutexLock lock(mutex_);
  Print(line);
  return id;
}

void DaemonStatusView::RewriteStatusLine(LineId id, const status::StatusLine& line) {
  StatusList::RewriteStatusLine(id, line);
  if (id == 0) return;
  MutexLock lock(mutex_);
  const std::string shown = line.kind + '\n' + line.text;
  if (id == lastRewritten_ && shown == lastRewriteText_) return;
  lastRewritten_ = id;
  lastRewriteText_ = shown;
  Print(line);
}

void DaemonStatusView::Print(const status::StatusLine& line) {
  out_ << line.time << ' ' << line.kind << ' ' << packet::Tis620ToUtf8(line.text) << '\n'
       << std::flush;
}

}  // namespace tarko::shell
