// The engine's local reads and writes on its own connection. Reads pass the load gate; an
// operation that loses the connection leaves it closed, so the next one reconnects.
#include <exception>
#include <string>

#include "common/retry_policy.h"
#include "dataaccess/mysql/delta_applier.h"
#include "dataaccess/mysql/load_gate.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/sql_text.h"
#include "sync/failure_class.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

const std::string kErrorRule(53, '-');

std::string TextOf(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Runs a statement of the engine's. An error the server answered is worded with the table and
// the statement, so the give-up line says which one; a lost connection stays as it is (the
// connection is closed, and the next operation reconnects).
template <typename Run>
auto Answered(const std::string& table, const std::string& sql, Run run) -> decltype(run()) {
  try {
    return run();
  } catch (const dataaccess::MySqlError& e) {
    if (e.transient()) throw;
    throw AnsweredError(AnsweredErrorText(table, sql, e.what()), e.code(), e.what());
  }
}

}  // namespace

void TTarkoDWSyncThread::EnsureLocalConnection() {
  if (MyConnection_->IsOpen()) return;
  std::exception_ptr lastError;
  RetryPolicy reconnect(0, FReconnectPauseMs);
  reconnect.PauseWith([this](int ms) { SleepUnlessTerminated(ms); }).StopWhen([this] {
    return Terminated();
  });
  const bool open = reconnect.Run([&] {
    try {
      MyConnection_->Open();
      return AttemptOutcome::Done;
    } catch (const std::exception& e) {
      ShowStatus("E", std::string("MySQL error : ") + e.what());
      ShowStatus("E", kErrorRule);
      lastError = std::current_exception();
      return AttemptOutcome::RetryAfterPause;
    }
  });
  if (!open) std::rethrow_exception(lastError);
}

std::optional<DataPacket> TTarkoDWSyncThread::OpenLocalData(const std::string& sql) {
  EnsureLocalConnection();
  if (dataaccess::LoadGateOn())
    dataaccess::WaitForLowServerLoad({[this](const std::string& text) { LogTableStatus(text); },
                                      [this](int ms) { return SleepUnlessTerminated(ms); }});
  const bool dataChanging = dataaccess::IsLocalDataChangingStatement(sql);
  const std::string statement = dataaccess::ReplaceDoubleQuotes(sql);
  std::optional<DataPacket> result;
  Answered(CurrentDWTableName, sql, [&] {
    if (dataChanging) {
      MyConnection_->Execute(statement);
    } else {
      result = MyConnection_->Query(statement);
    }
  });
  fLastWardexGetDataSetSQL = sql;
  return result;
}

Value TTarkoDWSyncThread::GetLocalValue(const std::string& sql) {
  if (Terminated()) return Value{};
  std::optional<DataPacket> packet = OpenLocalData(sql);
  return packet ? packet::FirstValue(*packet) : Value{};
}

void TTarkoDWSyncThread::ExecLocalSQL(const std::string& sql) {
  EnsureLocalConnection();
  ++FWrites;
  Answered(CurrentDWTableName, sql,
           [&] { MyConnection_->Execute(dataaccess::ReplaceDoubleQuotes(sql)); });
}

int TTarkoDWSyncThread::ApplyLocalUpdates(const DataPacket& delta, const std::string& sql) {
  EnsureLocalConnection();
  ++FWrites;
  dataaccess::DeltaApplier applier(*MyConnection_, dataaccess::ReplaceDoubleQuotes(sql));
  std::vector<bool> applied;
  dataaccess::DeltaApplyOptions options;
  // The hospital's own "last changed" columns stay as they were.
  options.keepColumns = LocalOnUpdateColumns(dataaccess::ProviderTableName(sql).table);
  int failures = applier.Apply(delta, options, applied);
  if (failures == 0) return 0;
  // Rows the key could not find are looked for by all their old values; rows the first pass
  // applied keep their flag and are not applied again.
  options.location = dataaccess::DeltaApplyOptions::RowLocation::AllOriginalValues;
  return applier.Apply(delta, options, applied);
}

std::string TTarkoDWSyncThread::GetLocalServerVariable(const std::string& name) {
  EnsureLocalConnection();
  // The name is quoted as a literal; a quote in it cannot end the statement.
  std::optional<DataPacket> packet =
      OpenLocalData("show variables like " + MyConnection_->QuoteString(name));
  if (!packet || packet->rowCount() == 0 || packet->fieldCount() < 2) return {};
  return TextOf(packet->value(0, 1));
}

int CountLocalRunningStatements(dataaccess::MySqlConnection& connection) {
  DataPacket list = connection.Query("show full processlist");
  int info = list.fieldIndex("Info");
  int count = 0;
  for (size_t r = 0; info >= 0 && r < list.rowCount(); ++r)
    if (!TextOf(list.value(r, static_cast<size_t>(info))).empty()) ++count;
  return count;
}

}  // namespace tarko::sync
