// GUID texts as the agent writes them: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
#pragma once

#include <string>

#include "platform/guid.h"

namespace tarko {

// A new random GUID in GUID text form (38 characters).
std::string NewGUIDString();
std::string FormatGuidText(const platform::GuidBytes& guid);

}  // namespace tarko
