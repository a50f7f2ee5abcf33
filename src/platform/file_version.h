// File versions of programs: the "FileVersion" text of a Windows executable's version resource,
// else its fixed file version as "major.minor.release.build".
#pragma once

#include <optional>
#include <string>

namespace tarko::platform {

// nullopt when the file cannot be read, is no PE executable or has no usable version resource.
std::optional<std::string> ReadFileVersion(const std::string& path);

// This program's own version, as the build set it.
std::string OwnFileVersion();

}  // namespace tarko::platform
