/*
 * Gives the monotonic clock in whole milliseconds, rounded down: 2 s and 345,678,901 ns become
 * 2345.
 */
#include <time.h>

#include "platform/clock.h"

namespace tarko::platform {

uint64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace tarko::platform
