// The diagnostic log: messages, errors and method entry/exit records for an external log viewer
// (and stderr when switched on). Nothing reads it back. Callers never pass secrets.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace tarko::diag {

// Switches the log on under a process name. `tcpTarget` is "host:port" of a viewer, or empty.
void Enable(std::string_view processName, std::string_view tcpTarget = {});
bool Enabled();

void LogMessage(std::string_view text);
void LogError(std::string_view text);
void EnterMethod(std::string_view name);
void LeaveMethod(std::string_view name);

// --- Rotating file and viewer settings, method scopes ---
struct DiagnosticLogSettings {
  std::string processName;
  std::string folder;  // the rotating file's folder (the data folder); empty: no file
  std::string fileName = "diagnostic.log";
  size_t maxFileBytes = 5 * 1024 * 1024;
  size_t maxFiles = 3;
  std::string tcpHost;  // the log viewer; empty: none
  int tcpPort = 0;
  bool toStderr = false;
};
// Switches the log on with these sinks; a file or viewer that cannot be opened is left out.
void Enable(const DiagnosticLogSettings& settings);
// Full path of the rotating file; empty when there is none.
std::string LogFilePath();
// Writes what is buffered.
void Flush();

// When a method scope writes its leave record: on every way out, or only when the method
// returns (a method whose error leaves without one, as the engine's dispatcher does).
enum class LeaveRecord { Always, OnReturn };

// The one way to write a method's entry and exit records: the enter record now, the leave record
// when the scope ends, with the text as it stands then (SetText).
class MethodScope {
 public:
  explicit MethodScope(std::string text, LeaveRecord leave = LeaveRecord::Always)
      : text_(std::move(text)), leave_(leave), exceptions_(std::uncaught_exceptions()) {
    EnterMethod(text_);
  }
  ~MethodScope() {
    if (leave_ == LeaveRecord::Always || std::uncaught_exceptions() <= exceptions_)
      LeaveMethod(text_);
  }
  MethodScope(const MethodScope&) = delete;
  MethodScope& operator=(const MethodScope&) = delete;
  // The text of the leave record.
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
  LeaveRecord leave_;
  int exceptions_;  // in flight when the scope began: more at its end means an error leaves
};

}  // namespace tarko::diag
