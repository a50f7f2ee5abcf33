// StatusView: what a front end implements so engine threads can show status lines. Calls are a
// synchronous hand-over: they return once the line is shown. An implementation must never wait,
// inside these calls, for a lock that an engine thread may hold while calling them (such as
// GlobalSyncLock).
#pragma once

#include <cstdint>
#include <string>

namespace tarko::status {

struct StatusLine {
  std::string time;  // local time, "yyyy-mm-dd hh:nn:ss.zzz"
  std::string kind;  // "I", "E", or "W" (a warning: something is ignored)
  std::string text;  // 8-bit text as the engine has it
};

class StatusView {
 public:
  using LineId = uint64_t;  // 0 = no line
  virtual ~StatusView() = default;
  // Appends a line (trimming the list first when it is over-full) and returns its id.
  virtual LineId AddStatusLine(const StatusLine& line) = 0;
  // Rewrites the line with that id; does nothing when the line is gone or id is 0.
  virtual void RewriteStatusLine(LineId id, const StatusLine& line) = 0;
  // Whether every rewrite stays readable as a line of its own (a log): a line is then never
  // replaced under its reader's eyes, and the engine's reading pauses have nothing to wait for.
  virtual bool KeepsEveryRewrite() const { return false; }
};

}  // namespace tarko::status
