// Process environment. Setting variables is meant for start-up and tests only: the C library
// does not make setenv safe while other threads read the environment.
#pragma once

#include <optional>
#include <string>

namespace tarko::platform {

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);
// The variable's value when it is set and not empty; nullopt otherwise.
std::optional<std::string> GetNonEmptyEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace tarko::platform
