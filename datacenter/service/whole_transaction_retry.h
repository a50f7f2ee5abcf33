// RetryWholeTransaction: runs a unit of work that opens, fills and commits one transaction, again
// when the server rolled it back as a deadlock. On a Galera cluster that is also how a commit that
// fails certification (another node wrote the same rows first) is answered; the rollback leaves
// nothing of the failed run behind, so running the whole unit again is safe, and a delta receipt
// written in the same transaction keeps the rerun exactly-once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tarko::datacenter {

struct WholeTransactionRetry {
  int attempts = 4;                     // runs in all, the first included
  std::chrono::milliseconds pause{20};  // before the second run; doubled for each later one
};

// Returns `run`'s result. A deadlock on the last allowed run, and every other error, reaches the
// caller unchanged.
int64_t RetryWholeTransaction(const std::function<int64_t()>& run,
                              const WholeTransactionRetry& retry = {});

}  // namespace tarko::datacenter
