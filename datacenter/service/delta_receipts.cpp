#include "datacenter/service/delta_receipts.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/packet/value_convert.h"
#include "datacenter/core/unit_names.h"

namespace tarko::datacenter {
namespace {

using dataaccess::MySqlConnection;
using dataaccess::MySqlError;
using dataaccess::MySqlErrorClass;

constexpr unsigned kNoSuchTable = 1146;

void RollBack(MySqlConnection& connection) noexcept {
  if (!connection.IsOpen()) return;
  try {
    connection.Execute("ROLLBACK");
  } catch (const MySqlError&) {
    // the connection is gone; the server rolls back on its own
  }
}

std::optional<int64_t> Recorded(MySqlConnection& connection, const std::string& table,
                                const std::string& quotedKey) {
  const packet::DataPacket rows =
      connection.Query("SELECT failed_rows FROM " + table + " WHERE receipt_key = " + quotedKey);
  if (rows.rowCount() == 0) return std::nullopt;
  return std::stoll(packet::ValueToText(rows.value(0, 0)));
}

// Claims the key inside the open transaction; false when it is recorded already.
bool Claim(MySqlConnection& connection, const std::string& table, const std::string& quotedKey) {
  try {
    connection.Execute("INSERT INTO " + table + " (receipt_key, failed_rows, created_at) VALUES (" +
                       quotedKey + ", 0, NOW())");
    return true;
  } catch (const MySqlError& e) {
    if (e.errorClass() == MySqlErrorClass::DuplicateKey) return false;
    if (e.code() == kNoSuchTable) {
      throw MySqlError(std::string(e.what()) + " (run tarko-datacenter admin init)", e.code(),
                       e.sqlState());
    }
    throw;
  }
}

}  // namespace

std::vector<std::string> DeltaReceiptTableStatements(const std::string& unitDatabase) {
  return {"CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(unitDatabase) + "." +
          QuoteIdentifier(kDeltaReceiptTable) +
          " (receipt_id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
          "receipt_key CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
          "failed_rows BIGINT NOT NULL DEFAULT 0, created_at DATETIME NOT NULL, "
          "UNIQUE KEY ux_receipt_key (receipt_key), KEY ix_created_at (created_at)) "
          "ENGINE=InnoDB"};
}

int64_t DeltaReceipts::ApplyOnce(MySqlConnection& connection, const std::string& unitDatabase,
                                 std::string_view key,
                                 const std::function<int64_t()>& apply) const {
  const std::string table =
      QuoteIdentifier(unitDatabase) + "." + QuoteIdentifier(kDeltaReceiptTable);
  const std::string quotedKey = connection.QuoteString(key);
  // Twice at most: a receipt pruned between the refused claim and the read is claimed again.
  for (int round = 0;; ++round) {
    connection.Execute("START TRANSACTION");
    bool claimed = false;
    try {
      claimed = Claim(connection, table, quotedKey);
    } catch (...) {
      RollBack(connection);
      throw;
    }
    if (!claimed) {
      RollBack(connection);
      if (auto answer = Recorded(connection, table, quotedKey)) return *answer;
      if (round > 0) throw MySqlError("The receipt of delta " + std::string(key) + " vanished", 0);
      continue;
    }
    const uint64_t receiptId = mysql_insert_id(connection.handle());
    int64_t answer = 0;
    try {
      answer = apply();
      // The claim recorded 0 failed rows, the usual answer: only another count is written.
      if (answer != 0) {
        connection.Execute("UPDATE " + table + " SET failed_rows = " + std::to_string(answer) +
                           " WHERE receipt_id = " + std::to_string(receiptId));
      }
      connection.Execute("COMMIT");
    } catch (...) {
      RollBack(connection);
      throw;
    }
    Prune(connection, unitDatabase, table, receiptId);
    return answer;
  }
}

// Outside the delta's transaction, so pruning never holds locks while rows are applied. A failed
// prune is only logged: the next receipt prunes again.
bool DeltaReceipts::ExpiryCheckDue(const std::string& unitDatabase) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  MutexLock lock(mutex_);
  int64_t& next = nextExpiryCheck_[unitDatabase];
  if (now < next) return false;
  next = now + limits_.expiryCheckSeconds;
  return true;
}

// Receipts past the bound go in batches of an eighth of it: one delete every few deltas keeps a
// unit below its bound as well as one delete per delta does.
bool DeltaReceipts::CountPruneDue(const std::string& unitDatabase, uint64_t upTo,
                                  uint64_t& batchEnd) const {
  const uint64_t keep = static_cast<uint64_t>(limits_.maxPerUnit);
  batchEnd = upTo + std::max<uint64_t>(1, keep / 8) - 1;
  MutexLock lock(mutex_);
  uint64_t& pruned = prunedUpTo_[unitDatabase];
  // Only this gateway's own deletes are known here; repeating another's finds nothing.
  if (upTo <= pruned) return false;
  pruned = batchEnd;
  return true;
}

void DeltaReceipts::Prune(MySqlConnection& connection, const std::string& unitDatabase,
                          const std::string& table, uint64_t newestId) const {
  try {
    const uint64_t keep = static_cast<uint64_t>(limits_.maxPerUnit);
    uint64_t batchEnd = 0;
    if (newestId > keep && CountPruneDue(unitDatabase, newestId - keep, batchEnd)) {
      connection.Execute("DELETE FROM " + table +
                         " WHERE receipt_id <= " + std::to_string(batchEnd));
    }
    if (ExpiryCheckDue(unitDatabase)) {
      connection.Execute("DELETE FROM " + table + " WHERE created_at < NOW() - INTERVAL " +
                         std::to_string(limits_.keepSeconds) + " SECOND");
    }
  } catch (const MySqlError& e) {
    if (e.connectionLost()) return;
    diag::LogError("Pruning " + table + " failed: " + e.what());
  }
}

}  // namespace tarko::datacenter
