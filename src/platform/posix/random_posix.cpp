/*
 * Fills a buffer with random bytes from getrandom, and throws when the system call fails.
 */
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/random.h"

namespace tarko::platform {

void FillRandomBytes(std::span<uint8_t> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t got = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random bytes from the system");
    }
    // A call may deliver fewer bytes than asked; the next one continues behind them.
    done += static_cast<size_t>(got);
  }
}

}  // namespace tarko::platform
