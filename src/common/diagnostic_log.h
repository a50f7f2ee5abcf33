// The diagnostic log: messages, errors and method entry/exit records for an external log viewer
// (and stderr when switched on). Nothing reads it back. Callers never pass secrets.
#pragma once

#include <string>
#include <string_view>

namespace tarko::diag {

// Switches the log on under a process name. `tcpTarget` is "host:port" of a viewer, or empty.
void Enable(std::string_view processName, std::string_view tcpTarget = {});
bool Enabled();

void LogMessage(std::string_view text);
void LogError(std::string_view text);
void EnterMethod(std::string_view name);
void LeaveMethod(std::string_view name);

}  // namespace tarko::diag
