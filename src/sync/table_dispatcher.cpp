// The per-table dispatcher: one table from its progress report to its outcome line. A table that
// fails is restarted a bounded number of times per cycle with a growing pause, then given up
// until the next cycle, so one broken table cannot hold its thread and the run for ever.
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/diagnostic_log.h"
#include "common/exception_text.h"
#include "common/number_text.h"
#include "common/text_sha1.h"
#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "platform/clock.h"
#include "sync/by_date_sql.h"
#include "sync/failure_class.h"
#include "sync/sql_names.h"
#include "sync/table_mode_rules.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

constexpr int kLinePauseMs = 500;
constexpr const char* kDispatcherMethod = "TTarkoDWSyncThread.DoSychronizeDWTableName";
const std::string kSendErrorRule(52, '-');

// A mode wrapper that used up its attempts: the dispatcher gives the table up without
// restarting it again.
class TableGivenUp : public std::runtime_error {
 public:
  TableGivenUp(const std::string& message, int failedAttempts)
      : std::runtime_error(message), attempts(failedAttempts) {}
  int attempts;
};

std::string CountText(const Value& v) {
  return FormatNumberText(packet::ValueToText(v));
}

// Names the content of the whole table on both sides as the mode proved it: equal digests mean
// equal rows over the proven columns, which hold the status signatures' columns.
std::string StatusChecksumBasis(const TTarkoDWSyncThread::MatchedCheck& proven) {
  return TextSha1(proven.table + "\n" + proven.columns + "\n" + std::to_string(proven.local.count) +
                  ":" + proven.local.signature + "\n" + std::to_string(proven.remote.count) + ":" +
                  proven.remote.signature);
}

}  // namespace

void TTarkoDWSyncThread::DoSychronizeDWTableName(const std::string& TableName,
                                                 const std::string& Param1,
                                                 const std::string& Param2,
                                                 const std::string& Param3, int ModeID,
                                                 const packet::Timestamp& MinDate) {
  diag::MethodScope scope(std::string(kDispatcherMethod) + " : " + TableName + " : " + Param1 +
                              " : " + Param2 + " : " + Param3 + " : " + std::to_string(ModeID),
                          diag::LeaveRecord::OnReturn);
  scope.SetText(kDispatcherMethod);
  try {
    UpdateOnlineETLProgress();
  } catch (...) {
    // the progress report never stops a table
  }
  // Without its warehouse copy every step of the table would fail: it is given up at once.
  if (!WarehouseTableExists(TableName) && !Terminated()) {
    const std::string copy = WarehouseDatabase(FHospitalCode) + "." + TableName;
    ReportTableNotRun(TableName,
                      "Table " + TableName + " has no warehouse copy " + copy +
                          " at the datacenter : not synchronized in this cycle.",
                      "no warehouse copy " + copy + " at the datacenter");
    return;
  }
  std::string givenUp;
  bool offResumeList = false;
  bool synchronized = false;
  int failures = 0;
  for (;;) {
    offResumeList = false;
    try {
      SynchronizeTableOnce(TableName, Param1, Param2, Param3, ModeID, MinDate, offResumeList);
      synchronized = true;
      break;
    } catch (const TableGivenUp& e) {
      givenUp = e.what();
      failures = e.attempts;
      break;
    } catch (...) {
      const std::string message = ExceptionText(std::current_exception(), "Unknown error");
      ++failures;
      // An answered error (its "E" line is shown) gets the same answer again: given up at once.
      if (IsPermanent(std::current_exception())) {
        givenUp = message;
        break;
      }
      LogTableStatus("Error : " + message);
      // An invalid memory access ends the table at once; anything else is tried again later.
      if (message.find("Access violation") != std::string::npos) break;
      if (FTableRestarts.GiveUpAfter(failures)) {
        givenUp = message;
        break;
      }
      if (!SleepUnlessTerminated(FTableRestarts.PauseAfterFailure(failures))) break;
    }
  }
  if (!Terminated()) {
    try {
      UpdateTableSyncStatus(TableName, givenUp);
    } catch (...) {
    }
  }
  if (!givenUp.empty()) ReportTableGivenUp(TableName, givenUp, offResumeList, failures);
  if (synchronized && !Terminated()) FTableOutcomes->Synchronized(TableName);
}

void TTarkoDWSyncThread::SynchronizeTableOnce(const std::string& TableName,
                                              const std::string& Param1, const std::string& Param2,
                                              const std::string& Param3, int ModeID,
                                              const packet::Timestamp& MinDate,
                                              bool& offResumeList) {
  const uint64_t startTick = platform::MonotonicMilliseconds();
  FQuickCheckSum = false;
  try {
    const Value last = GetDWRemoteValue(
        "select  last_full_check from etl_table_status  where "
        "table_name = " +
        SqlTextLiteral(TableName));
    if (!std::holds_alternative<std::monostate>(last)) {
      const double days = (LocalToday().ms - ValueToTimestamp(last).ms) / packet::kMsPerDay;
      FQuickCheckSum = days < 7;
    }
  } catch (...) {
    FQuickCheckSum = false;
  }
  try {
    ShowStatus("I", "Start synchronize ..." + TableName);
  } catch (...) {
  }
  const packet::Timestamp start = ValueToTimestamp(GetDWRemoteValue("select now() as cc"));
  CurrentDWTableName = TableName;
  try {
    CheckTableGUIDData(TableName, Param1);
  } catch (...) {
    // a table whose GUID column cannot be repaired is still synchronized as it is
  }
  int64_t n = 0;
  try {
    const std::optional<int64_t> counted = TakeGuidCheckRowCount(TableName);
    n = counted
            ? *counted
            : ValueToInt64(GetLocalValue("select count(*) as cc  from " + QuoteName(TableName)));
  } catch (...) {
    n = 0;
  }
  const std::string countLine = "Table " + TableName + " Record count = " + FormatCount(n) +
                                " Sync Mode : " + std::to_string(ModeID);
  LogStatus("I", countLine);
  diag::LogMessage(countLine);
  HoldLine(kLinePauseMs);

  LastSyncTableChangeCount = 0;
  ReadNarrowSetting(TableName);
  FModeIdentity.reset();
  FProvenOutcome.reset();
  FStatusBasis.reset();
  FLastMatch.reset();
  RunTableMode(ChooseTableMode(ModeID, n, TableName, Param2), TableName, Param1, Param2, Param3,
               MinDate);
  // A mode that noticed the stop request returns early; the table is not complete then and
  // must stay on the resume list.
  if (Terminated()) throw std::runtime_error("Stopped before table " + TableName + " was complete");
  // A mode that proved the table's state (its pass, or a skip test over the closing check's own
  // columns with nothing changed after it) spares the outcome a second read of the whole table,
  // and the counts below their own reads.
  const std::optional<MatchedCheck> proven = ProvenOutcome(TableName, Param1);
  if (proven) FProvenOutcome = ProvenCounts{TableName, proven->local.count, proven->remote.count};

  try {
    const packet::Timestamp end = ValueToTimestamp(GetDWRemoteValue("select now() as cc"));
    const int64_t remote =
        proven ? proven->remote.count
               : ValueToInt64(GetDWRemoteValue("select count(*) as cc from " +
                                               WarehouseTable(FHospitalCode, TableName)));
    const int64_t local =
        proven ? proven->local.count
               : ValueToInt64(GetLocalValue("select count(*) as cc from " + QuoteName(TableName)));
    WriteTableSendLog(TableName, local, start, end, remote);
  } catch (...) {
  }
  ExecDWRemoteSQL(
      WarehouseDatabase(FHospitalCode),
      "delete from etl_table_resume_list  where table_name=" + SqlTextLiteral(TableName));
  offResumeList = true;

  const std::string seconds =
      FormatCount(static_cast<int64_t>((platform::MonotonicMilliseconds() - startTick) / 1000));
  if (n == 0) {
    LogTableStatus(
        "Sync done : " + seconds + " Second. " + FormatCount(n) + "/" +
        CountText(GetDWRemoteValue("select count(*) as cc from " + QuoteName(TableName))));
    return;
  }
  const bool identical = proven ? TableIsIdenticalFrom(TableName, Param1, proven->columns,
                                                       proven->local, proven->remote)
                                : TableIsIdentical(TableName, Param1);
  if (identical && proven && FIdentityProof && FIdentityProof->table == TableName)
    FIdentityProof->time = proven->readAt;
  if (proven)
    FStatusBasis = StatusBasis{TableName, StatusChecksumBasis(*proven)};
  else if (identical && FLastMatch && FLastMatch->table == TableName)
    FStatusBasis = StatusBasis{TableName, StatusChecksumBasis(*FLastMatch)};
  const std::string remoteTotal =
      proven ? FormatNumberText(std::to_string(proven->remote.count))
             : CountText(GetDWRemoteValue("select count(*) as cc from " +
                                          WarehouseTable(FHospitalCode, TableName)));
  if (ModeID == 3) n = DateModeLocalCount(TableName);
  LogTableStatus("Sync done : " + seconds + " Second. " +
                 (identical ? std::string() : std::string("[Checksum missmatch]  ")) +
                 FormatCount(n) + "/" + remoteTotal);
  HoldLine(kLinePauseMs);
}

int64_t TTarkoDWSyncThread::DateModeLocalCount(const std::string& TableName) {
  std::optional<DataPacket> rowPacket =
      OpenDWRemoteData("select * from datacenter.dw_table_sync_list  where dw_table_sync_name=" +
                       SqlTextLiteral(TableName));
  if (!rowPacket) throw std::runtime_error("No data packet returned");
  packet::ClientDataSet row(*rowPacket);
  row.first();
  const std::string dateField = row.fieldByName("param2").asString();
  RequirePlainSqlName(dateField, "The date column");
  const std::string minDate = SqlDateText(ValueToTimestamp(row.fieldByName("min_date").value()));
  // The NULL day is sent like any other day, so it is counted with the days from the first on.
  return ValueToInt64(GetLocalValue("select count(*) as cc  from " + QuoteName(TableName) +
                                    " where " + by_date::FromOrNoDay(dateField, minDate)));
}

void TTarkoDWSyncThread::RunTableMode(const TableModeChoice& choice, const std::string& TableName,
                                      const std::string& Param1, const std::string& Param2,
                                      const std::string& Param3, const packet::Timestamp& MinDate) {
  switch (choice.operation) {
    case TableModeOperation::IntegerKeySplit:
      SynchronizeDWTableMD5SplitWithMaxRowCheckIntegerPKVer1(TableName, Param1, choice.maxRow);
      break;
    case TableModeOperation::FullTableGuidField:
      DoSyncFullTableGuidField(TableName, Param1);
      break;
    case TableModeOperation::ByDate:
      SendTableBySQLDate(TableName, Param1, Param2, Param3, MinDate);
      break;
    case TableModeOperation::ByHN: {
      const int64_t buckets = TextToInt64(Param3);
      if (buckets < std::numeric_limits<int>::min() || buckets > std::numeric_limits<int>::max())
        throw std::invalid_argument("'" + Param3 + "' is not a valid integer value");
      SendTableByHN(TableName, Param1, Param2, static_cast<int>(buckets));
      break;
    }
    case TableModeOperation::None:
      break;
  }
}

void TTarkoDWSyncThread::SendTableBySQLDate(const std::string& TableName, const std::string& Param1,
                                            const std::string& Param2, const std::string& Param3,
                                            packet::Timestamp MinDate) {
  if (IsZeroTimestamp(MinDate)) MinDate = packet::MakeTimestamp({{1900, 1, 1}, 0, 0, 0, 0});
  RetryModeUntilDone("Send table " + TableName + " error : ", kSendErrorRule, [&] {
    SynchronizeDWTableBySQLDate(TableName, Param1, Param2, Param3, MinDate);
  });
}

void TTarkoDWSyncThread::SendTableByHN(const std::string& TableName, const std::string& Param1,
                                       const std::string& Param2, int Buckets) {
  RetryModeUntilDone("Send table " + TableName + " error : ", std::string(),
                     [&] { SynchronizeDWTableByHN(TableName, Param1, Param2, Buckets); });
}

void TTarkoDWSyncThread::RetryModeUntilDone(const std::string& errorPrefix,
                                            const std::string& errorRule,
                                            const std::function<void()>& mode) {
  for (int failures = 0;;) {
    try {
      mode();
      return;
    } catch (...) {
      const std::string message = ExceptionText(std::current_exception(), "Unknown error");
      ++failures;
      if (IsPermanent(std::current_exception())) throw TableGivenUp(message, failures);
      LogTableStatus(errorPrefix + message);
      if (!errorRule.empty()) LogStatus("E", errorRule);
      // A stop request leaves the table unfinished: it must not count as done.
      if (Terminated()) throw;
      if (FTableRestarts.GiveUpAfter(failures)) throw TableGivenUp(message, failures);
      if (!SleepUnlessTerminated(FTableRestarts.PauseAfterFailure(failures))) throw;
    }
  }
}

void TTarkoDWSyncThread::ReportTableGivenUp(const std::string& TableName,
                                            const std::string& message, bool offResumeList,
                                            int attempts) {
  RecordTableFailure(TableName, message);
  std::string where;
  try {
    switch (FResumeListRole) {
      case ResumeListRole::Fresh:
      case ResumeListRole::Resumed:
        // A failed table is no unfinished work of an interrupted run: left on the resume list it
        // would make the next cycle run only itself while the other tables wait.
        if (!offResumeList) RemoveFromResumeList(TableName);
        where = " The next cycle runs it again with every other table.";
        break;
      case ResumeListRole::Forced:
        break;
    }
  } catch (const std::exception& e) {
    where = std::string(" The resume list could not be updated : ") + e.what();
  }
  ShowStatus("E", "Table " + TableName + " given up for this cycle after " +
                      std::to_string(attempts) +
                      (attempts == 1 ? " failed attempt : " : " failed attempts : ") + message +
                      "." + where);
}

void TTarkoDWSyncThread::RemoveFromResumeList(const std::string& TableName) {
  ExecDWRemoteSQL(
      WarehouseDatabase(FHospitalCode),
      "delete from etl_table_resume_list  where table_name=" + SqlTextLiteral(TableName));
}

void TTarkoDWSyncThread::ReportTableNotRun(const std::string& TableName, const std::string& Line,
                                           const std::string& Reason) {
  RecordTableFailure(TableName, Reason);
  ShowStatus("E", Line);
  try {
    if (FResumeListRole != ResumeListRole::Forced) RemoveFromResumeList(TableName);
  } catch (...) {
    // the next run's plan drops the row anyway when the table is absent locally
  }
  WriteTableErrorStatus(TableName, Reason);
}

void TTarkoDWSyncThread::RecordTableFailure(const std::string& TableName,
                                            const std::string& Reason) {
  diag::LogError("Table " + TableName + " not synchronized : " + Reason);
  FTableOutcomes->Failed(TableName, Reason);
}

bool TTarkoDWSyncThread::WarehouseTableExists(const std::string& TableName) {
  try {
    const Value n = GetDWRemoteValue(
        "select count(*) as cc from information_schema.tables where table_schema = " +
        SqlTextLiteral(WarehouseDatabase(FHospitalCode)) +
        " and table_name = " + SqlTextLiteral(TableName));
    // No answer (a stop request, for one) is no proof that the copy is gone.
    return std::holds_alternative<std::monostate>(n) || ValueToInt64Or(n, 1) > 0;
  } catch (...) {
    return true;  // the table's own steps say what is wrong
  }
}

}  // namespace tarko::sync
