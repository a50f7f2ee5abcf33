// A millisecond clock that only moves forward; for measuring waits and durations, never dates.
#pragma once

#include <cstdint>

namespace tarko::platform {

uint64_t MonotonicMilliseconds();

}  // namespace tarko::platform
