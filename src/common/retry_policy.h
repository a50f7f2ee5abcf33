// RetryPolicy: the one shape of the agent's retry loops. An operation is tried; a failed try is
// tried again, after a pause when the failure asks for one, until a try succeeds, the tries are
// used up, or the caller is told to stop. The pause and the stop check come from the caller (a
// test clock, a thread's interruptible sleep, a time limit).
#pragma once

#include <functional>
#include <utility>

namespace tarko {

enum class AttemptOutcome {
  Done,             // succeeded: stop trying
  Retry,            // failed: try again at once
  RetryAfterPause,  // failed: pause, then try again
};

class RetryPolicy {
 public:
  // maxAttempts 0: no limit.
  RetryPolicy(int maxAttempts, int pauseMs) : maxAttempts_(maxAttempts), pauseMs_(pauseMs) {}

  // How to pause (default: not at all).
  RetryPolicy& PauseWith(std::function<void(int ms)> pause) {
    pause_ = std::move(pause);
    return *this;
  }
  // When to give up early (default: never).
  RetryPolicy& StopWhen(std::function<bool()> stop) {
    stop_ = std::move(stop);
    return *this;
  }

  // Tries at least once. After a failed try (and its pause) gives up when the tries are used up
  // or the stop check says so. Returns whether a try succeeded.
  bool Run(const std::function<AttemptOutcome()>& attempt) const;

 private:
  int maxAttempts_;
  int pauseMs_;
  std::function<void(int ms)> pause_;
  std::function<bool()> stop_;
};

}  // namespace tarko
