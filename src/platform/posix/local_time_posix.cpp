/*
 * Converts to local calendar time; nullopt when the result cannot be represented.
 */
#include <time.h>

#include "platform/local_time.h"

namespace tarko::platform {

std::optional<std::tm> LocalCalendarTime(std::time_t t) {
  std::tm out{};
  if (::localtime_r(&t, &out) == nullptr) return std::nullopt;
  return out;
}

}  // namespace tarko::platform
