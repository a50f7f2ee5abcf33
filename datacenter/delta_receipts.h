// DeltaReceipts: the deltas a unit's agent sent with a delta key, recorded in the unit's own
// database in the transaction that applies them. A retry of a call whose answer was lost then
// gets the first answer (the same failed-row count) and nothing is applied twice. Receipts are
// kept for a bounded time and a bounded number per unit, both pruned after each new receipt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarko::dataaccess {
class MySqlConnection;
}

namespace tarko::datacenter {

inline constexpr std::string_view kDeltaReceiptTable = "dw_delta_receipt";

struct DeltaReceiptLimits {
  int64_t keepSeconds = 86400;  // well above the agent's longest retry span (about two hours)
  int64_t maxPerUnit = 100000;
};

// Idempotent statements that create the receipt table of one unit database (InnoDB with a
// primary key, so it replicates on a certifying cluster too).
std::vector<std::string> DeltaReceiptTableStatements(const std::string& unitDatabase);

class DeltaReceipts {
 public:
  explicit DeltaReceipts(DeltaReceiptLimits limits) : limits_(limits) {}

  // When `key` (a valid delta key) is recorded in `unitDatabase`, returns its recorded answer and
  // runs nothing. Otherwise runs `apply` inside one transaction that also records the key with
  // apply's answer, and commits. `apply` must neither commit nor roll back. Any error rolls the
  // whole transaction back (the key stays unrecorded, so a retry applies the delta) and is
  // raised. A concurrent call with the same key waits for the first one's transaction.
  int64_t ApplyOnce(dataaccess::MySqlConnection& connection, const std::string& unitDatabase,
                    std::string_view key, const std::function<int64_t()>& apply) const;

  const DeltaReceiptLimits& limits() const { return limits_; }

 private:
  void Prune(dataaccess::MySqlConnection& connection, const std::string& table,
             uint64_t newestId) const;

  DeltaReceiptLimits limits_;
};

}  // namespace tarko::datacenter
