/*
 * Returns the host name, or an empty string on failure; one buffer byte stays reserved as
 * terminator.
 */
#include <unistd.h>

#include <array>

#include "platform/computer_name.h"

namespace tarko::platform {

std::string NativeHostName() {
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return std::string(buffer.data());
}

}  // namespace tarko::platform
