// The operating system's requests to end the process (SIGTERM and SIGINT on POSIX), received
// synchronously by whoever waits for them instead of by a handler.
#pragma once

#include <chrono>

namespace tarko::platform {

// Holds the requests back from every thread started afterwards; call first in main.
void BlockTerminationSignals();
// Waits up to `timeout` for a request; true when one came.
bool WaitForTerminationSignal(std::chrono::milliseconds timeout);

}  // namespace tarko::platform
