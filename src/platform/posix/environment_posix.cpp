/*
 * Reads and changes this process's environment; lookups return copies, and an unset variable gives
 * nullopt.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace tarko::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> GetNonEmptyEnv(const std::string& name) {
  auto value = GetEnv(name);
  // Set but empty counts as unset, so callers can chain a default with value_or.
  if (value && value->empty()) return std::nullopt;
  return value;
}

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace tarko::platform
