// The diagnostic log's method entry and exit records around one call of an engine operation.
#pragma once

#include <string>
#include <utility>

#include "common/diagnostic_log.h"

namespace tarko::sync {

// Writes the entry record now and the exit record on every way out, with the text as it stands
// then.
class MethodScope {
 public:
  explicit MethodScope(std::string text) : text_(std::move(text)) { diag::EnterMethod(text_); }
  ~MethodScope() { diag::LeaveMethod(text_); }
  MethodScope(const MethodScope&) = delete;
  MethodScope& operator=(const MethodScope&) = delete;
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace tarko::sync
