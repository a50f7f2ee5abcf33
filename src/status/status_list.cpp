/*
 * Stores status lines in a deque under a mutex, with consecutive ids, so a line is found by
 * subtracting the front id. The console variant prints under a second mutex first and then updates
 * the list; the two locks are never held together.
 */
#include "status/status_list.h"

#include <string>

#include "common/local_time_text.h"
#include "dataaccess/packet/tis620.h"

namespace tarko::status {

std::string FormatStatusTime(std::chrono::system_clock::time_point when) {
  return LocalTimeText(when, ':');
}

StatusView::LineId StatusList::AddStatusLine(const StatusLine& line) {
  MutexLock lock(mutex_);
  // With 5001 lines held, 4001 go and the new one makes 1001. Only the front is cut, so the ids
  // stay consecutive.
  if (lines_.size() > kStatusListTrimAbove)
    lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(kStatusListTrimTo));
  lines_.push_back({nextId_, line});
  return nextId_++;
}

void StatusList::RewriteStatusLine(LineId id, const StatusLine& line) {
  MutexLock lock(mutex_);
  if (id == 0 || lines_.empty() || id < lines_.front().id) return;
  // With 4002 at the front, id 4005 is index 3; the check below rejects ids not yet given out.
  size_t index = static_cast<size_t>(id - lines_.front().id);
  if (index < lines_.size()) lines_[index].line = line;
}

std::vector<StatusLine> StatusList::Lines() const {
  MutexLock lock(mutex_);
  std::vector<StatusLine> out;
  out.reserve(lines_.size());
  for (const Entry& e : lines_) out.push_back(e.line);
  return out;
}

size_t StatusList::Count() const {
  MutexLock lock(mutex_);
  return lines_.size();
}

StatusView::LineId ConsoleStatusView::AddStatusLine(const StatusLine& line) {
  Print(line);
  return StatusList::AddStatusLine(line);
}

void ConsoleStatusView::RewriteStatusLine(LineId id, const StatusLine& line) {
  // A rewrite is printed even when the list has already trimmed the line.
  if (id != 0) Print(line);
  StatusList::RewriteStatusLine(id, line);
}

void ConsoleStatusView::Print(const StatusLine& line) {
  MutexLock lock(printMutex_);
  out_ << line.time << ' ' << line.kind << ' ' << packet::Tis620ToUtf8(line.text) << '\n'
       << std::flush;
}

}  // namespace tarko::status
