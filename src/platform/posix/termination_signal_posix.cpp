/*
 * Turns SIGTERM and SIGINT into an event that a thread waits for. Block them before starting other
 * threads, which inherit the mask; a thread without it could receive the signal directly, and the
 * default action ends the process.
 */
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/termination_signal.h"

namespace tarko::platform {
namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForTerminationSignal(std::chrono::milliseconds timeout) {
  const sigset_t set = TerminationSet();
  const auto ms = timeout.count() < 0 ? 0 : timeout.count();
  // 1500 ms becomes 1 s and 500,000,000 ns.
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  for (;;) {
    const int signal = sigtimedwait(&set, nullptr, &wait);
    if (signal > 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace tarko::platform
