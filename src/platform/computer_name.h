// The computer's name as the agent reports it: short host name, upper case, at most 15
// characters (the length of the names the agent's datacenter columns were made for).
#pragma once

#include <string>

namespace tarko::platform {

std::string GetLocalComputerName();

// The host name as the system reports it; implemented per operating system.
std::string NativeHostName();

// Short name (up to the first "."), ASCII letters upper-cased, cut to 15 characters.
std::string NormalizeComputerName(const std::string& hostName);

}  // namespace tarko::platform
