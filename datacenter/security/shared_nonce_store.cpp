/*
 * Answers whether a nonce is new with a single INSERT: true when the row went in, false on a
 * duplicate key or a deadlock, an exception for other database errors. After a successful insert
 * the same leased connection may also prune old rows. The threads share nextPrune_, which lets one
 * of them do that work while the others return at once.
 */
#include "datacenter/security/shared_nonce_store.h"

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_error.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {
namespace {

constexpr unsigned kNoSuchTable = 1146;
constexpr int64_t kPruneEverySeconds = 60;
constexpr int kPruneRowsPerStatement = 20000;
// Bounds one prune to 20 * 20000 = 400000 rows, since it runs inside a request.
constexpr int kPruneStatementsAtMost = 20;

std::string Table() {
  return std::string("`datacenter`.`") + kSharedNonceTable + "`";
}

}  // namespace

SharedNonceStore::SharedNonceStore(const GatewaySettings& settings, int64_t keepSeconds)
    : admin_(AdminConnectionSettings(settings)),
      pool_(static_cast<size_t>(settings.threads), std::chrono::seconds(300),
            ConnectionPool::Sessions::KeptAsIs),
      keepSeconds_(keepSeconds) {}

bool SharedNonceStore::Record(const std::string& unit, const std::string& nonce,
                              int64_t nowSeconds) {
  auto lease = pool_.Acquire(admin_);
  try {
    lease.connection().Execute("INSERT INTO " + Table() + " (hospcode, nonce, seen_at) VALUES (" +
                               QuoteString(unit) + ", " + QuoteString(nonce) + ", " +
                               std::to_string(nowSeconds) + ")");
  } catch (const dataaccess::MySqlError& e) {
    const auto kind = e.errorClass();
    // A deadlock here is a twin insert of the same key on another node winning certification.
    if (kind == dataaccess::MySqlErrorClass::DuplicateKey ||
        kind == dataaccess::MySqlErrorClass::Deadlock) {
      return false;
    }
    // The rethrown error keeps its code and SQL state, so callers can still classify it; only the
    // text gains the hint.
    if (e.code() == kNoSuchTable) {
      throw dataaccess::MySqlError(std::string(e.what()) + " (run tarko-datacenter admin init)",
                                   e.code(), e.sqlState());
    }
    throw;
  }
  PruneIfDue(lease, nowSeconds);
  return true;
}

void SharedNonceStore::PruneIfDue(ConnectionPool::Lease& lease, int64_t nowSeconds) {
  // The exchange picks one thread per interval. If two threads at second 1000 both read 0, one
  // stores 1060 and prunes; the other's exchange fails and it returns. The initial 0 makes the
  // first recorded nonce prune.
  int64_t due = nextPrune_.load();
  if (nowSeconds < due ||
      !nextPrune_.compare_exchange_strong(due, nowSeconds + kPruneEverySeconds)) {
    return;
  }
  // Small deletes: each is one write set on a cluster, and none holds the table for long.
  const std::string sql = "DELETE FROM " + Table() + " WHERE seen_at < " +
                          std::to_string(nowSeconds - keepSeconds_) + " LIMIT " +
                          std::to_string(kPruneRowsPerStatement);
  try {
    for (int i = 0; i < kPruneStatementsAtMost; ++i) {
      // Fewer rows than the limit means none are left: 45000 old rows take three deletes of 20000,
      // 20000 and 5000.
      if (lease.connection().Execute(sql) < static_cast<uint64_t>(kPruneRowsPerStatement)) break;
    }
  } catch (const dataaccess::MySqlError& e) {
    // The nonce is recorded; old rows wait for the next prune.
    diag::LogError(std::string("Pruning the shared nonces failed: ") + e.what());
  }
}

}  // namespace tarko::datacenter
