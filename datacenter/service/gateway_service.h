// GatewayService: the work behind every remote function and server method, independent of the
// transport. Each call runs under the calling unit's own MySQL account, in a database the unit
// may address: its warehouse `dw_<unit>`, the shared `datacenter`, or (calls that name none)
// `tarko_office`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dataaccess/packet/blocked_packet.h"
#include "dataaccess/packet/dataset_text.h"
#include "datacenter/core/call_error.h"
#include "datacenter/core/database_unavailable_error.h"
#include "datacenter/core/gateway_settings.h"
#include "datacenter/core/unit_identity.h"
#include "datacenter/database/connection_pool.h"
#include "datacenter/database/statement_watchdog.h"
#include "datacenter/service/delta_receipts.h"
#include "datacenter/service/large_answer_gate.h"

namespace tarko::datacenter {

inline constexpr std::string_view kDefaultDatabase = "tarko_office";

class GatewayService {
 public:
  explicit GatewayService(const GatewaySettings& settings);

  // The statement's rows as a dataset text (no fields and no rows for a statement without
  // a result).
  std::string ReadDatasetText(const UnitIdentity& unit, std::string_view database,
                              std::string_view sql);
  void Execute(const UnitIdentity& unit, std::string_view database, std::string_view sql);

  // Large answers: a read whose rows pass settings().largeAnswerBytes takes a slot of the
  // large-answer gate while it reads (GatewayBusyError when none frees in time); the slot stays
  // with the rows until they are destroyed, i.e. until the answer was sent.
  struct RowsAnswer {
    packet::BlockedPacket packet;  // the rows in blocks: a large answer is held once
    std::unique_ptr<LargeAnswerGate::Slot> slot;
  };
  RowsAnswer ReadRows(const UnitIdentity& unit, std::string_view database, std::string_view sql);
  // Applies `delta` to the table that `providerSql` names, in one transaction, and returns 0.
  // Rows that could not be applied (the others are committed) are answered as a CallError
  // "«n» row(s) not applied at the datacenter : «the server's reason»", so that no agent takes
  // them for a success. With a delta key (wire/delta_key.h) a delta whose key is recorded is not
  // applied again: its recorded count is answered the same way.
  int64_t ApplyDelta(const UnitIdentity& unit, std::string_view database,
                     std::string_view providerSql, const packet::DataPacket& delta,
                     std::string_view deltaKey = {});

  // A dataset text as a packet and its command text; throws CallError when it is not one.
  static packet::DatasetTextContent ParseDatasetText(std::string_view text);

  // Throws CallError unless the unit may address `database`.
  static void RequireDatabaseAllowed(const UnitIdentity& unit, std::string_view database);

  ConnectionPool& pool() { return pool_; }
  const GatewaySettings& settings() const { return settings_; }

 private:
  ConnectionPool::Lease Session(const UnitIdentity& unit, std::string_view database);

  const GatewaySettings& settings_;
  ConnectionPool pool_;
  DeltaReceipts receipts_;
  // The time limit of every call, enforced from outside the unit's session.
  LargeAnswerGate largeAnswers_{settings_.maxLargeAnswers,
                                std::chrono::milliseconds(settings_.largeAnswerWaitMs)};
  StatementWatchdog watchdog_{settings_, std::chrono::seconds(settings_.statementTimeSeconds)};
};

}  // namespace tarko::datacenter
