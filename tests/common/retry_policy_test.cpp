/*
 * Runs RetryPolicy through a table of scripted outcomes and checks its result, the number of tries
 * and the pauses. The pause callback only records the milliseconds, so nothing really waits, and
 * the stop callback reads the counter that the attempt callback raises.
 */
#include "common/retry_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarko {
namespace {

using O = AttemptOutcome;

struct Case {
  std::string name;
  std::vector<O> outcomes;  // what the tries report, in order (the last repeats)
  int maxAttempts;
  int stopAfterTries;  // stop() turns true after this many tries; 0: never
  bool succeeded;
  int tries;
  int pauses;
};

TEST(RetryPolicyTest, TriesPausesAndGivesUpAsTold) {
  const std::vector<Case> cases = {
      {"first try succeeds", {O::Done}, 3, 0, true, 1, 0},
      {"pause only where the failure asks",
       {O::RetryAfterPause, O::Retry, O::Done},
       5,
       0,
       true,
       3,
       1},
      {"used up: the last failure still pauses", {O::RetryAfterPause}, 11, 0, false, 11, 11},
      {"used up without pauses", {O::Retry}, 4, 0, false, 4, 0},
      {"no limit until it succeeds", {O::Retry, O::Retry, O::Retry, O::Done}, 0, 0, true, 4, 0},
      {"no limit, told to stop", {O::RetryAfterPause}, 0, 2, false, 2, 2},
      {"stop is checked after the pause", {O::RetryAfterPause}, 10, 1, false, 1, 1},
      {"a stop request never skips the first try", {O::Done}, 3, -1, true, 1, 0},
  };
  for (const Case& c : cases) {
    int tries = 0;
    std::vector<int> pauses;
    RetryPolicy policy(c.maxAttempts, 250);
    policy.PauseWith([&](int ms) { pauses.push_back(ms); }).StopWhen([&] {
      // With -1 this is true from the start, since 0 >= -1, so a stop is already wanted before the
      // first try.
      return c.stopAfterTries != 0 && tries >= c.stopAfterTries;
    });
    const bool ok = policy.Run([&] {
      // Past the end of the script the index stays on the last outcome.
      const size_t i = std::min(static_cast<size_t>(tries), c.outcomes.size() - 1);
      ++tries;
      return c.outcomes[i];
    });
    EXPECT_EQ(ok, c.succeeded) << c.name;
    EXPECT_EQ(tries, c.tries) << c.name;
    // Parentheses make c.pauses copies of 250; braces would make a list of two numbers.
    EXPECT_EQ(pauses, std::vector<int>(static_cast<size_t>(c.pauses), 250)) << c.name;
  }
}

}  // namespace
}  // namespace tarko
