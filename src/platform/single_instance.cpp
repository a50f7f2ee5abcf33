#include <cstdint>
#include <cstdio>

#include "platform/single_instance.h"

namespace tarko::platform {

std::string InstanceKey(const std::string& executablePath) {
  // FNV-1a: stable across builds, so an updated executable finds the instance it replaces.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : executablePath) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace tarko::platform
