// The special folders the agent works with. Each has an environment override, used when set and
// not empty; otherwise the system's own folder (on Linux: see docs/platform.md). Results carry no
// trailing separator.
#pragma once

#include <string>

namespace tarko::platform {

std::string WindowsDirectory();        // TARKO_WINDOWS_DIR, else /etc
std::string SystemDirectory();         // TARKO_SYSTEM_DIR, else /usr/lib
std::string CommonAppDataDirectory();  // TARKO_COMMON_APPDATA_DIR, else /var/lib
std::string DocumentsDirectory();      // TARKO_DOCUMENTS_DIR, else the XDG documents folder

// The folders of the system without overrides; implemented per operating system.
std::string NativeWindowsDirectory();
std::string NativeSystemDirectory();
std::string NativeCommonAppDataDirectory();
std::string NativeDocumentsDirectory();

}  // namespace tarko::platform
