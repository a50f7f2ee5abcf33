/*
 * Keeps a bounded list of status lines that threads add to, rewrite and copy out under one mutex;
 * the console variant prints a line before storing it. Ids are handed out in sequence and old
 * lines are dropped from the front only, so the ids in the list have no gaps and a rewrite finds
 * its line by subtraction.
 */
#include "sync/status_list.h"

#include <ctime>
#include <string>

#include "dataaccess/packet/tis620.h"

namespace tarko::sync {

std::string FormatStatusTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  static std::mutex localtimeMutex;  // std::localtime shares one buffer
  std::time_t t = system_clock::to_time_t(when);
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char buf[40] = {};
  {
    // Held through strftime as well, which still reads the shared buffer.
    std::lock_guard lock(localtimeMutex);
    if (const std::tm* tm = std::localtime(&t))
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", tm);
  }
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms));
  return out;
}

StatusView::LineId StatusList::AddStatusLine(const StatusLine& line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() > kStatusListTrimAbove)
    lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(kStatusListTrimTo));
  lines_.push_back({nextId_, line});
  return nextId_++;
}

void StatusList::RewriteStatusLine(LineId id, const StatusLine& line) {
  std::lock_guard lock(mutex_);
  // With id 501 in front, id 503 is at index 2. An id below the front belongs to a trimmed line,
  // and its rewrite is dropped.
  if (id == 0 || lines_.empty() || id < lines_.front().id) return;
  size_t index = static_cast<size_t>(id - lines_.front().id);
  if (index < lines_.size()) lines_[index].line = line;
}

std::vector<StatusLine> StatusList::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<StatusLine> out;
  out.reserve(lines_.size());
  for (const Entry& e : lines_) out.push_back(e.line);
  return out;
}

size_t StatusList::Count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

StatusView::LineId ConsoleStatusView::AddStatusLine(const StatusLine& line) {
  Print(line);
  return StatusList::AddStatusLine(line);
}

void ConsoleStatusView::RewriteStatusLine(LineId id, const StatusLine& line) {
  // A rewrite shows up as a further line of output, even when the list no longer holds the old
  // one.
  if (id != 0) Print(line);
  StatusList::RewriteStatusLine(id, line);
}

void ConsoleStatusView::Print(const StatusLine& line) {
  std::lock_guard lock(printMutex_);
  out_ << line.time << ' ' << line.kind << ' ' << packet::Tis620ToUtf8(line.text) << '\n'
       << std::flush;
}

}  // namespace tarko::sync
