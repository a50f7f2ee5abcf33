/*
 * Counts tries from 1 and pauses before checking the limit, so the last failed try can be followed
 * by a pause too.
 */
#include "common/retry_policy.h"

namespace tarko {

bool RetryPolicy::Run(const std::function<AttemptOutcome()>& attempt) const {
  for (int tries = 1;; ++tries) {
    const AttemptOutcome outcome = attempt();
    if (outcome == AttemptOutcome::Done) return true;
    if (outcome == AttemptOutcome::RetryAfterPause && pause_) pause_(pauseMs_);
    if (maxAttempts_ > 0 && tries >= maxAttempts_) return false;
    if (stop_ && stop_()) return false;
  }
}

}  // namespace tarko
