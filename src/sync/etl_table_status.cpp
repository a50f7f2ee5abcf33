// The table's records at the datacenter after it ran: one send-log row per table, its status row
// in the unit's warehouse database, and the unit's average completion.
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/globals.h"
#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/by_date_sql.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

// A table's one status row, ready to be changed: the row there is, or a new one.
void EditOrAppend(packet::ClientDataSet& status) {
  // The row stays open for changes afterwards; PostIfEditing closes it once the columns are set.
  if (status.recordCount() > 0) {
    status.first();
    status.edit();
  } else {
    status.append();
  }
}

using packet::ClientDataSet;

// Ten reads with a pause of 1000 ms between them make at most nine pauses, about nine seconds,
// before the status read gives up.
constexpr int kStatusReadAttempts = 10;
constexpr int kStatusReadPauseMs = 1000;
constexpr double kFullCheckAgeDays = 7;

ClientDataSet Loaded(const std::optional<DataPacket>& packet, const std::string& sql) {
  // A missing packet means the read gave no answer and becomes an error that names the statement.
  // An empty packet passes and gives a data set without rows.
  if (!packet) throw std::runtime_error("No data packet returned [" + sql + "]");
  return ClientDataSet(*packet);
}

Value FirstOf(const std::optional<DataPacket>& packet, const std::string& sql) {
  if (!packet) throw std::runtime_error("No data packet returned [" + sql + "]");
  return packet::FirstValue(*packet);
}

void PostIfEditing(ClientDataSet& data) {
  // Posting depends on the state, so a data set that is not being changed passes through
  // untouched.
  if (data.state() == ClientDataSet::State::Edit || data.state() == ClientDataSet::State::Insert)
    data.post();
}

double ValueToDouble(const Value& v) {
  const std::string text = packet::ValueToText(v);
  size_t used = 0;
  const double d = std::stod(text, &used);
  // std::stod stops at the first character it cannot use: "12.5x" gives 12.5 with 4 of 5
  // characters used, which is refused here. An empty text already makes std::stod throw.
  if (used != text.size()) throw std::invalid_argument("'" + text + "' is not a valid number");
  return d;
}

// The proof columns where the status table has them: a datacenter set up before they existed
// keeps taking the rest of the row.
void WriteProof(ClientDataSet& status, const TTarkoDWSyncThread::IdentityProof& proof) {
  // The two columns are written together or not at all, so a time never stands without its row
  // count.
  if (status.fieldIndex("proven_identical_at") < 0 ||
      status.fieldIndex("proven_identical_rows") < 0)
    return;
  status.fieldByName("proven_identical_at").setValue(proof.time);
  status.fieldByName("proven_identical_rows").setValue(proof.rows);
}

// The error columns where the status table has them: `Failure` and its time, or both emptied
// once the table was synchronized.
void WriteTableError(ClientDataSet& status, const std::string& Failure) {
  if (status.fieldIndex("last_error") < 0) return;
  constexpr size_t kErrorColumnBytes = 255;
  if (Failure.empty()) {
    // An empty value, not an empty text, clears the error of an earlier run. The time column is
    // looked up separately because a table may have last_error without it.
    status.fieldByName("last_error").setValue(Value());
    if (status.fieldIndex("last_error_at") >= 0)
      status.fieldByName("last_error_at").setValue(Value());
    return;
  }
  // Longer failure texts are cut to their first 255 bytes.
  status.fieldByName("last_error").setValue(Failure.substr(0, kErrorColumnBytes));
  if (status.fieldIndex("last_error_at") >= 0)
    status.fieldByName("last_error_at").setValue(LocalNow());
}

// Whether the row's status signatures were read for the same proven content as `basis`.
bool StatusChecksumsReadFor(ClientDataSet& status, const std::string& basis) {
  auto stored = status.fieldByName("status_checksum_basis");
  // A row without a stored basis never matches, and both signatures must be there; otherwise a
  // half-filled row would pass as read. The caller first makes sure that the basis column exists.
  return !stored.isNull() && stored.asString() == basis &&
         !status.fieldByName("full_checksum_local").isNull() &&
         !status.fieldByName("full_checksum_remote").isNull();
}

}  // namespace

void TTarkoDWSyncThread::RecordIdentityProof(const std::string& TableName, int64_t Rows) {
  // There is one slot: a new proof replaces the one held, whichever table that was for. It waits
  // here until TakeIdentityProof writes it to the table's status row or ForgetIdentityProof drops
  // it.
  FIdentityProof = IdentityProof{TableName, LocalNow(), Rows};
}

int32_t TTarkoDWSyncThread::ChangedRowsOf(const DataPacket& delta) {
  int32_t n = 0;
  // The three flags are tested together, so a row that carries more than one of them still counts
  // once.
  for (size_t row = 0; row < delta.rowCount(); ++row)
    if (delta.rowStatus(row) & (packet::kRecInserted | packet::kRecModified | packet::kRecDeleted))
      ++n;
  return n;
}

void TTarkoDWSyncThread::ForgetIdentityProof(const std::string& TableName) {
  if (FIdentityProof && FIdentityProof->table == TableName) FIdentityProof.reset();
}

void TTarkoDWSyncThread::TakeIdentityProof(ClientDataSet& status, const std::string& TableName) {
  // A proof held for another table is neither written nor dropped. One that matches is used up, so
  // it reaches a single status write.
  if (!FIdentityProof || FIdentityProof->table != TableName) return;
  WriteProof(status, *FIdentityProof);
  FIdentityProof.reset();
}

void TTarkoDWSyncThread::WriteTableSendLog(const std::string& TableName, int64_t LocalCount,
                                           const packet::Timestamp& Start,
                                           const packet::Timestamp& End, int64_t RemoteCount) {
  const std::string nowSql = "select now() as cc";
  // The log time comes from the datacenter's clock, while the start and end times are the ones the
  // caller passes in.
  const Value logTime = FirstOf(OpenDatacenterRemoteData(nowSql), nowSql);
  const std::string idSql = "select datacenter.get_serialnumber(\"etl_table_send_log_id\") as cc";
  const int64_t id = ValueToInt64(FirstOf(OpenDatacenterRemoteData(idSql), idSql));

  const std::string logSql = "select * from datacenter.etl_table_send_log limit 0";
  ClientDataSet log = Loaded(OpenDatacenterRemoteData(logSql), logSql);
  std::string version;
  {
    MutexLock lock(GlobalVersionLock);
    version = GlobalApplicationVersion;
  }
  log.append();
  log.fieldByName("etl_table_send_log_id").setValue(id);
  log.fieldByName("hospcode").setValue(FHospitalCode);
  log.fieldByName("table_name").setValue(TableName);
  log.fieldByName("log_datetime").setValue(logTime);
  log.fieldByName("local_record_count").setValue(LocalCount);
  log.fieldByName("remote_record_count").setValue(RemoteCount);
  log.fieldByName("start_send_datetime").setValue(Start);
  log.fieldByName("end_send_datetime").setValue(End);
  log.fieldByName("etl_version").setValue(version);
  // Without local rows there is nothing to divide by, so the percent is left unset. Otherwise 45
  // warehouse rows for 60 local ones give 75. The value is not capped here: 66 for 60 gives 110,
  // whereas the status row stops at 100.
  if (LocalCount != 0)
    log.fieldByName("complete_percent")
        .setValue(static_cast<double>(RemoteCount) * 100.0 / static_cast<double>(LocalCount));
  AddNarrowTotalsTo(log);
  // Rows this run sent, where the send log has the column (a dashboard charts it).
  if (log.fieldIndex("sent_rows") >= 0)
    log.fieldByName("sent_rows").setValue(static_cast<int64_t>(LastSyncTableChangeCount));
  log.post();
  if (log.changeCount() > 0) ApplyDatacenterRemoteUpdates(logSql, log.delta());
}

void TTarkoDWSyncThread::UpdateTableSyncStatus(const std::string& TableName,
                                               const std::string& Failure) {
  // Nothing thrown by the full status write reaches the caller. For a failed table the shorter
  // error write is then tried, which needs neither counts nor signatures; for a synchronized table
  // the row is left as it is.
  try {
    WriteTableSyncStatus(TableName, Failure);
  } catch (...) {
    // the status row is a report; a table's work never fails for it. A failed table's row must
    // still say that it is in error.
    if (!Failure.empty()) {
      LogTableStatus("Not synchronized, completion not proven");
      WriteTableErrorStatus(TableName, Failure);
    }
  }
}

void TTarkoDWSyncThread::WriteTableErrorStatus(const std::string& TableName,
                                               const std::string& Failure) {
  try {
    const std::string statusSql =
        "select * from dw_" + FHospitalCode +
        ".etl_table_status where table_name = " + SqlTextLiteral(TableName);
    ClientDataSet status = Loaded(OpenDWRemoteData(statusSql), statusSql);
    EditOrAppend(status);
    status.fieldByName("table_name").setValue(TableName);
    // Emptying the percent removes an earlier run's value, so the failed table adds nothing to the
    // unit's average.
    status.fieldByName("complete_percent").setValue(Value());
    status.fieldByName("last_update").setValue(LocalNow());
    WriteTableError(status, Failure);
    PostIfEditing(status);
    if (status.changeCount() > 0) ApplyDWRemoteUpdates(statusSql, status.delta());
    UpdateUnitCompletePercent();
  } catch (...) {
    // a report only
  }
}

// Reads the table's sync settings and status row, sets the counts, percent, error, signatures and
// proof, and sends them as one change. Pruning and the unit's average follow, since both read the
// stored status rows. An error at any step goes to UpdateTableSyncStatus.
void TTarkoDWSyncThread::WriteTableSyncStatus(const std::string& TableName,
                                              const std::string& Failure) {
  const std::string name = SqlTextLiteral(TableName);
  const std::string listSql =
      "select * from datacenter.dw_table_sync_list  where  dw_table_sync_name = " + name;
  ClientDataSet list = Loaded(OpenDWRemoteData(listSql), listSql);

  const std::string statusSql =
      "select * from dw_" + FHospitalCode + ".etl_table_status where table_name = " + name;
  std::optional<DataPacket> statusPacket;
  for (int attempt = 1; !(statusPacket = OpenDWRemoteData(statusSql)); ++attempt) {
    // The tenth failed read throws without another pause, and a termination request during a pause
    // ends the attempts early.
    if (attempt >= kStatusReadAttempts || !SleepUnlessTerminated(kStatusReadPauseMs))
      throw std::runtime_error("No data packet returned [" + statusSql + "]");
  }
  ClientDataSet status(*statusPacket);
  EditOrAppend(status);
  status.fieldByName("table_name").setValue(TableName);

  int64_t total = 0;
  // The counts a mode proved at its end stand in for two more reads of the whole table.
  std::optional<ProvenCounts> proven = std::exchange(FProvenOutcome, std::nullopt);
  // The held counts were taken out of the field above even when they belong to another table, so
  // they cannot be applied to a later one.
  if (proven && proven->table != TableName) proven.reset();
  list.first();
  // A table without a row in the sync list is counted whole, like one in any mode but 3.
  const bool byDate = list.recordCount() > 0 &&
                      ValueToInt64Or(list.fieldByName("dw_table_sync_mode_id").value(), 0) == 3;
  // Proven counts are passed over for a by-date table, whose local total covers only the days from
  // min_date on and the rows without a day.
  if (proven && !byDate) {
    total = proven->local;
  } else if (byDate) {
    const std::string dateField = list.fieldByName("param2").asString();
    // The column name goes into the statement as SQL text, so it is checked before the count is
    // built.
    RequirePlainSqlName(dateField, "The date column");
    const std::string minDate = SqlDateText(ValueToTimestamp(list.fieldByName("min_date").value()));
    // The NULL day is sent like any other day, so it is counted with the days from the first on.
    total = ValueToInt64(GetLocalValue("select count(*) as cc from " + QuoteName(TableName) +
                                       " where " + by_date::FromOrNoDay(dateField, minDate)));
  } else {
    total = ValueToInt64(GetLocalValue("select count(*) as cc from " + QuoteName(TableName)));
  }
  status.fieldByName("total_record_count").setValue(total);
  int64_t sent = proven && !byDate
                     ? proven->remote
                     : ValueToInt64(GetDWRemoteValue("select count(*) as cc from " +
                                                     WarehouseTable(FHospitalCode, TableName)));
  // Rows left over in the warehouse must not push completion past 100: 1050 there against 1000
  // local rows is recorded as 1000. An empty local table counts as complete, which also avoids
  // dividing by zero.
  if (sent > total) sent = total;
  status.fieldByName("send_record_count").setValue(sent);
  const double percent =
      total == 0 ? 100.0 : static_cast<double>(sent) * 100.0 / static_cast<double>(total);
  // A table that was not synchronized has no completion to claim, whatever its counts say.
  if (Failure.empty()) {
    status.fieldByName("complete_percent").setValue(percent);
  } else {
    status.fieldByName("complete_percent").setValue(Value());
  }
  WriteTableError(status, Failure);

  status.fieldByName("change_count").setValue(static_cast<int64_t>(LastSyncTableChangeCount));
  // The status signatures are read again only when the proven content of the table changed
  // since they were last read (a unit's datacenter without the column reads them every time).
  const std::optional<StatusBasis> proof = std::exchange(FStatusBasis, std::nullopt);
  const std::string basis =
      proof && proof->table == TableName && !byDate ? proof->digest : std::string();
  const bool keepsBasis = status.fieldIndex("status_checksum_basis") >= 0;
  // The signatures are kept only if the column exists, this run proved the content, and the row
  // holds both signatures for that same digest. By-date tables have an empty basis here and are
  // read each time.
  if (!keepsBasis || basis.empty() || !StatusChecksumsReadFor(status, basis)) {
    std::string localSignature;
    std::string remoteSignature;
    GetStatusChecksumPair(TableName, localSignature, remoteSignature);
    status.fieldByName("full_checksum_local").setValue(localSignature);
    status.fieldByName("full_checksum_remote").setValue(remoteSignature);
    // Without a proof the stored basis is emptied, so the new signatures cannot be matched to an
    // older digest later.
    if (keepsBasis)
      status.fieldByName("status_checksum_basis").setValue(basis.empty() ? Value() : Value(basis));
  }

  auto lastFullCheck = status.fieldByName("last_full_check");
  // The stamp is renewed when it is missing or more than 7 days old; a difference of exactly 7
  // leaves it alone.
  if (lastFullCheck.isNull() ||
      (LocalToday().ms - ValueToTimestamp(lastFullCheck.value()).ms) / packet::kMsPerDay >
          kFullCheckAgeDays)
    lastFullCheck.setValue(LocalNow());

  if (Failure.empty()) {
    LogTableStatus("Completion percent is " + FormatPercent(percent) + "%");
  } else {
    LogTableStatus("Not synchronized, completion not proven : " + FormatCount(sent) + "/" +
                   FormatCount(total) + " row(s) in the warehouse");
  }
  status.fieldByName("last_update").setValue(LocalNow());
  status.fieldByName("last_complete").setValue(LocalNow());
  // The proof has to be set before the row is posted, so that it travels in the same delta as the
  // counts.
  TakeIdentityProof(status, TableName);
  PostIfEditing(status);
  if (status.changeCount() > 0) ApplyDWRemoteUpdates(statusSql, status.delta());

  // The prune sets this flag as its last step, so it is not repeated for later tables while the
  // flag stays set. If it throws, the flag stays clear and the next table's status write tries
  // again.
  if (!FCheckETLTableStatus) PruneTableSyncStatus();
  UpdateUnitCompletePercent();
}

// Deletes the status rows of tables that are no longer in the sync list. The status table is named
// without a database here, so the statement relies on the connection's current one.
void TTarkoDWSyncThread::PruneTableSyncStatus() {
  const std::string statusSql = "select * from etl_table_status";
  ClientDataSet status = Loaded(OpenDWRemoteData(statusSql), statusSql);
  const std::string namesSql = "select dw_table_sync_name from datacenter.dw_table_sync_list";
  ClientDataSet names = Loaded(OpenDWRemoteData(namesSql), namesSql);
  std::unordered_set<std::string> listed;
  for (names.first(); !names.eof(); names.next()) listed.insert(names.field(0).asString());
  // Runs from the last row to the first because a removal moves the later rows up: with row 3 of 4
  // removed, the old row 4 becomes row 3, and it has already been checked.
  for (size_t row = status.recordCount(); row > 0; --row) {
    status.setRecNo(row);
    if (listed.count(status.fieldByName("table_name").asString()) == 0) status.remove();
  }
  if (status.changeCount() > 0) ApplyDWRemoteUpdates(statusSql, status.delta());
  FCheckETLTableStatus = true;
}

void TTarkoDWSyncThread::UpdateUnitCompletePercent() {
  const std::string allowSql =
      "select * from datacenter.dw_hospcode_allow where hospcode=" + SqlTextLiteral(FHospitalCode);
  ClientDataSet allow = Loaded(OpenDatacenterRemoteData(allowSql), allowSql);
  // A unit that has no row in the allow list is skipped; none is created for it.
  if (allow.recordCount() == 0) return;
  allow.first();
  allow.edit();
  // SQL's sum skips empty percents, but count(table_name) still counts those rows, so a failed
  // table lowers the average: 100, 50 and an empty one give 150 / 3 = 50.
  const Value average = GetDWRemoteValue(
      "select sum(e.complete_percent) / count(e.table_name)  as percent_complete  from dw_" +
      FHospitalCode + ".etl_table_status e   ");
  // Only tables in error (no percent at all): nothing is complete.
  allow.fieldByName("complete_percent")
      .setValue(std::holds_alternative<std::monostate>(average) ? 0.0 : ValueToDouble(average));
  allow.post();
  if (allow.changeCount() > 0) ApplyDatacenterRemoteUpdates(allowSql, allow.delta());
}

}  // namespace tarko::sync
