/*
 * Chooses between the two versions a PE resource can carry, preferring the text.
 */
#include "platform/file_version.h"

#include <cstdio>

#include "platform/pe_version_reader.h"

namespace tarko::platform {

std::optional<std::string> ReadFileVersion(const std::string& path) {
  auto resource = ReadPeVersionResource(path);
  if (!resource) return std::nullopt;
  if (!resource->fileVersionText.empty()) return resource->fileVersionText;
  if (!resource->fixedVersion) return std::nullopt;
  const auto& v = *resource->fixedVersion;
  // Four 16-bit numbers and three dots take at most 23 characters, plus the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return std::string(text);
}

}  // namespace tarko::platform
