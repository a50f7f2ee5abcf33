// The calendar time of the machine's time zone. Safe to call from any thread: the C library's
// localtime() shares one buffer among all callers, which no lock local to a caller can guard.
#pragma once

#include <ctime>
#include <optional>

namespace tarko::platform {

// nullopt when the time cannot be represented.
std::optional<std::tm> LocalCalendarTime(std::time_t t);

}  // namespace tarko::platform
