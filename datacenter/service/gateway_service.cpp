#include "datacenter/service/gateway_service.h"

#include "dataaccess/mysql/blocked_query.h"
#include "dataaccess/mysql/delta_applier.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_library.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/dataset_text_stream.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/core/unit_secret.h"
#include "datacenter/database/statement_watchdog.h"
#include "datacenter/security/statement_guard.h"
#include "datacenter/security/unit_account_repair.h"
#include "datacenter/service/whole_transaction_retry.h"
#include "wire/delta_key.h"

namespace tarko::datacenter {
namespace {

using dataaccess::MySqlError;

constexpr unsigned kAccessDenied = 1045;  // ER_ACCESS_DENIED_ERROR

template <typename F>
auto Guarded(F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const MySqlError& e) {
    if (e.transient()) throw DatabaseUnavailableError(e.what());
    throw CallError(UnitErrorText(e));
  } catch (const packet::PacketError& e) {
    throw CallError(e.what());
  } catch (const dataaccess::SqlTextError& e) {
    throw CallError(e.what());
  }
}

}  // namespace

GatewayService::GatewayService(const GatewaySettings& settings)
    : settings_(settings),
      pool_(static_cast<size_t>(settings.unitPoolSize)),
      receipts_({settings.deltaReceiptSeconds, settings.deltaReceiptsPerUnit}) {
  dataaccess::EnsureMySqlLibrary();
}

void GatewayService::RequireDatabaseAllowed(const UnitIdentity& unit, std::string_view database) {
  if (database == UnitDatabaseName(unit.code) || database == "datacenter" ||
      database == kDefaultDatabase) {
    return;
  }
  throw CallError("Database " + std::string(database) + " is not open to unit " + unit.code);
}

ConnectionPool::Lease GatewayService::Session(const UnitIdentity& unit, std::string_view database) {
  RequireDatabaseAllowed(unit, database);
  dataaccess::ConnectionSettings c;
  c.host = settings_.mysqlHost;
  c.port = static_cast<unsigned>(settings_.mysqlPort);
  c.unixSocket = settings_.mysqlSocket;
  c.user = UnitAccountName(unit.code);
  c.password = UnitAccountPassword(unit.secret);
  c.charset = settings_.charset;
  c.compress = false;
  // No session time limit is set: a unit can switch that off anyway, and the watchdog stops
  // every call at the limit from outside. Setting it again after each reset cost a round trip.
  const size_t maxAnswer = settings_.maxAnswerBytes;
  const OpenHook prepare = [maxAnswer](dataaccess::MySqlConnection& conn) {
    conn.SetResultLimit(maxAnswer);
  };
  auto lease = Guarded([&] {
    try {
      return pool_.Acquire(c, prepare);
    } catch (const MySqlError& e) {
      // The account's password was changed behind the gateway's back: the caller proved its
      // secret, so the password derived from it is set again.
      if (e.code() != kAccessDenied) throw;
      RepairUnitAccount(settings_, unit.code, c.password);
      return pool_.Acquire(c, prepare);
    }
  });
  lease.SetWatch(watchdog_.Start(lease.connection().ServerThreadId()));
  Guarded([&] { lease.UseDatabase(std::string(database)); });
  return lease;
}

std::string GatewayService::ReadDatasetText(const UnitIdentity& unit, std::string_view database,
                                            std::string_view sql) {
  return packet::BlockedPacketToDatasetText(ReadRows(unit, database, sql).packet);
}

GatewayService::RowsAnswer GatewayService::ReadRows(const UnitIdentity& unit,
                                                    std::string_view database,
                                                    std::string_view sql) {
  RequireUnitStatementAllowed(sql);
  auto lease = Session(unit, database);
  RowsAnswer answer;
  dataaccess::MySqlConnection& connection = lease.connection();
  const std::function<void()> enterLarge = [&] { answer.slot = largeAnswers_.Enter(); };
  // The hook serves a result that QueryInBlocks hands to Query (a shortened FLOAT).
  connection.SetLargeResultHook(settings_.largeAnswerBytes, enterLarge);
  try {
    answer.packet = Guarded([&] {
      if (dataaccess::StartsWithKeyword(sql, {"USE"})) lease.ForgetDatabase();
      return dataaccess::QueryInBlocks(connection, sql, settings_.largeAnswerBytes, enterLarge);
    });
  } catch (const GatewayBusyError&) {
    // Refused mid-result: the session is not reused in an unknown state.
    connection.SetLargeResultHook(0, {});
    connection.Close();
    throw;
  } catch (...) {
    connection.SetLargeResultHook(0, {});
    throw;
  }
  connection.SetLargeResultHook(0, {});
  return answer;
}

void GatewayService::Execute(const UnitIdentity& unit, std::string_view database,
                             std::string_view sql) {
  RequireUnitStatementAllowed(sql);
  auto lease = Session(unit, database);
  Guarded([&] {
    if (dataaccess::StartsWithKeyword(sql, {"USE"})) lease.ForgetDatabase();
    lease.connection().Execute(sql);
  });
}

packet::DatasetTextContent GatewayService::ParseDatasetText(std::string_view text) {
  return Guarded([&] { return packet::DatasetTextToPacket(text); });
}

int64_t GatewayService::ApplyDelta(const UnitIdentity& unit, std::string_view database,
                                   std::string_view providerSql, const packet::DataPacket& delta,
                                   std::string_view deltaKey) {
  if (!deltaKey.empty() && !wire::IsValidDeltaKey(deltaKey)) {
    throw CallError("The delta key must be 32 lower-case hexadecimal digits");
  }
  auto lease = Session(unit, database);
  std::string reason;
  const int64_t failures = Guarded([&] {
    dataaccess::DeltaApplier applier(lease.connection(), providerSql);
    const auto keepReason = [&](int64_t failed) {
      reason = applier.lastRowError();
      return failed;
    };
    dataaccess::DeltaApplyOptions options;
    options.oneTransaction = true;
    options.insertExistingAsUpdate = true;
    // A delta without every key column (a column subset) is located by its old values.
    const bool byKey = applier.HasPrimaryKey() && applier.LocatesByKey(delta);
    options.location = byKey ? dataaccess::DeltaApplyOptions::RowLocation::KeyFields
                             : dataaccess::DeltaApplyOptions::RowLocation::AllOriginalValues;
    // A deadlock (on a cluster also a commit that failed certification) rolled the whole
    // transaction back, receipt included: run it again from its start.
    if (deltaKey.empty()) {
      return RetryWholeTransaction(
          [&] { return keepReason(static_cast<int64_t>(applier.Apply(delta, options))); });
    }
    options.oneTransaction = false;  // the receipt's transaction holds the rows
    return RetryWholeTransaction([&] {
      return receipts_.ApplyOnce(lease.connection(), UnitDatabaseName(unit.code), deltaKey, [&] {
        return keepReason(static_cast<int64_t>(applier.Apply(delta, options)));
      });
    });
  });
  // The applier's own statements, committed: nothing of the unit's is left on the session.
  lease.RanOnlyOwnStatements();
  // A count alone would read as a success to an agent that ignores it; an exception with the
  // reason is a failure to every agent.
  if (failures > 0) {
    throw CallError(std::to_string(failures) + " row(s) not applied at the datacenter" +
                    (reason.empty() ? std::string() : " : " + reason));
  }
  return 0;
}

}  // namespace tarko::datacenter
