// DeltaReceipts: the deltas a unit's agent sent with a delta key, recorded in the unit's own
// database in the transaction that applies them. A retry of a call whose answer was lost then
// gets the first answer (the same failed-row count) and nothing is applied twice. Receipts are
// kept for a bounded time and a bounded number per unit, both pruned as new receipts come (by
// count in batches, so a unit never keeps more than its bound).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::dataaccess {
class MySqlConnection;
}

namespace tarko::datacenter {

inline constexpr std::string_view kDeltaReceiptTable = "dw_delta_receipt";

struct DeltaReceiptLimits {
  int64_t keepSeconds = 86400;  // well above the agent's longest retry span (about two hours)
  int64_t maxPerUnit = 100000;
  // Expired receipts of a unit are looked for at most this often, so a small delta pays for one
  // more statement only now and then.
  int64_t expiryCheckSeconds = 60;
};

// Idempotent statements that create the receipt table of one unit database (InnoDB with a
// primary key, so it replicates on a certifying cluster too).
std::vector<std::string> DeltaReceiptTableStatements(const std::string& unitDatabase);

class DeltaReceipts {
 public:
  explicit DeltaReceipts(DeltaReceiptLimits limits) : limits_(limits) {}
  DeltaReceipts(const DeltaReceipts&) = delete;
  DeltaReceipts& operator=(const DeltaReceipts&) = delete;

  // When `key` (a valid delta key) is recorded in `unitDatabase`, returns its recorded answer and
  // runs nothing. Otherwise runs `apply` inside one transaction that also records the key with
  // apply's answer, and commits. `apply` must neither commit nor roll back. Any error rolls the
  // whole transaction back (the key stays unrecorded, so a retry applies the delta) and is
  // raised. A concurrent call with the same key waits for the first one's transaction.
  int64_t ApplyOnce(dataaccess::MySqlConnection& connection, const std::string& unitDatabase,
                    std::string_view key, const std::function<int64_t()>& apply) const;

  const DeltaReceiptLimits& limits() const { return limits_; }

 private:
  void Prune(dataaccess::MySqlConnection& connection, const std::string& unitDatabase,
             const std::string& table, uint64_t newestId) const;
  // True when the unit's expired receipts are due to be looked for (and notes the look).
  bool ExpiryCheckDue(const std::string& unitDatabase) const;
  // True when receipts up to id `upTo` may still be there; `batchEnd` is then where to prune to.
  bool CountPruneDue(const std::string& unitDatabase, uint64_t upTo, uint64_t& batchEnd) const;

  DeltaReceiptLimits limits_;
  mutable Mutex mutex_;
  mutable std::map<std::string, int64_t> nextExpiryCheck_ TARKO_GUARDED_BY(mutex_);
  mutable std::map<std::string, uint64_t> prunedUpTo_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::datacenter
