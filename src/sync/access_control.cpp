// Access control and the single-agent lock: the unit's row of dw_hospcode_allow says whether it
// may use the datacenter and which computer last worked for it.
#include <string>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "sync/cycle_literal.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using packet::ClientDataSet;

// A holder whose last sign of life is this old or older no longer blocks another computer.
constexpr int kLockAgeSeconds = 3600;
constexpr int kDefaultWaitMinute = 720;

// The server computes the age, and last_etl_active is also written from the server's now(), so the
// agents' own clocks play no part in the lock.
std::string AllowRowWithAgeSql(const std::string& code) {
  return "select *,unix_timestamp(now())-unix_timestamp(last_etl_active) as active_second  from "
         "dw_hospcode_allow where hospcode=" +
         CycleLiteral(code);
}

// The form used for writing: without the computed active_second, the dataset holds only the
// table's own columns.
std::string AllowRowSql(const std::string& code) {
  return "select * from dw_hospcode_allow where hospcode=" + CycleLiteral(code);
}

// Whole number of a value; nullopt when it is not one (NULL reads as 0).
std::optional<int64_t> IntegerOf(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return 0;
  const std::string text = packet::ValueToText(v);
  try {
    size_t used = 0;
    const double d = std::stod(text, &used);
    // The whole text must be a number: "720.0" gives 720 and "12.9" gives 12, but "12x" stops
    // after two characters and gives nullopt. Empty text makes stod throw and ends as nullopt too.
    if (used != text.size()) return std::nullopt;
    return static_cast<int64_t>(d);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Turns an absent packet into an exception; a result with no rows passes, so callers check
// recordCount() where that matters.
ClientDataSet TTarkoDWSyncThread::OpenDatacenterDataSet(const std::string& sql) {
  std::optional<DataPacket> packet = OpenDatacenterRemoteData(sql);
  if (!packet) throw std::runtime_error("No data packet returned [" + sql + "]");
  return ClientDataSet(*packet);
}

void TTarkoDWSyncThread::SendDatacenterChanges(ClientDataSet& data, const std::string& sql) {
  // Callers may leave their row in edit or insert state; it is posted first so that its values are
  // part of the delta.
  if (data.state() == ClientDataSet::State::Edit || data.state() == ClientDataSet::State::Insert)
    data.post();
  if (data.changeCount() > 0) ApplyDatacenterRemoteUpdates(sql, data.delta());
}

// The existence of the row alone grants access; none of its columns is looked at.
bool TTarkoDWSyncThread::CheckDatacenterAccess() {
  diag::MethodScope scope("CheckDatacenterAccess");
  ClientDataSet allow = OpenDatacenterDataSet(AllowRowWithAgeSql(FHospitalCode));
  if (allow.recordCount() > 0) {
    ShowStatus("I", "Hospital code : " + FHospitalCode + " has access right to datacenter");
    return true;
  }
  ShowStatus("E", "Error !!!!!  Access denied for " + FHospitalCode);
  return false;
}

// Refuses while another computer's claim is fresh, otherwise writes this computer's name and the
// current server time into the row. CheckDatacenterAccess is the step that reports a unit without
// a row, so it belongs before this one.
bool TTarkoDWSyncThread::ClaimAgentLock() {
  diag::MethodScope scope("ClaimAgentLock");
  ClientDataSet allow = OpenDatacenterDataSet(AllowRowWithAgeSql(FHospitalCode));
  allow.first();
  const std::string holder = allow.fieldByName("etl_computer_name").asString();
  const int64_t age = IntegerOf(allow.fieldByName("active_second").value()).value_or(0);
  // With another holder, an age of 1200 refuses and an age of 3600 lets this agent take over. The
  // agent's own name passes at any age, so a restart on the same computer is not held up. A NULL
  // last_etl_active gives age 0 and does not block.
  if (!holder.empty() && holder != FComputerName && age > 0 && age < kLockAgeSeconds) {
    ShowStatus("E", "Error !!!!!  Agent was running on " + holder + ":" + FHospitalCode);
    SleepUnlessTerminated(FLockRefusalPauseMs);
    return false;
  }
  // NULL and 0 both select the default of 720 minutes; text that is not a number leaves
  // FWaitMinute as it was.
  if (const auto wait = IntegerOf(allow.fieldByName("wait_minute").value())) {
    FWaitMinute = *wait == 0 ? kDefaultWaitMinute : static_cast<int32_t>(*wait);
  }
  active_second = static_cast<int32_t>(age);

  const Value now = GetDatacenterNow();
  const std::string sql = AllowRowSql(FHospitalCode);
  ClientDataSet row = OpenDatacenterDataSet(sql);
  row.first();
  row.edit();
  row.fieldByName("etl_computer_name").setValue(FComputerName);
  row.fieldByName("last_etl_active").setValue(now);
  // After a takeover from a stale claim, the table name left behind is cleared; with a younger
  // age, such as 1200 on a restart, it stays.
  if (active_second >= kLockAgeSeconds)
    row.fieldByName("current_table_name").setValue(std::string());
  SendDatacenterChanges(row, sql);
  ShowStatus("I", "Hospital code : " + FHospitalCode + " has no other agent running");
  return true;
}

Value TTarkoDWSyncThread::GetDatacenterNow() {
  ClientDataSet now = OpenDatacenterDataSet("select now() as cc");
  now.first();
  return now.fieldByName("cc").value();
}

// Reports the table at the list's current record and also renews the claim: last_etl_active is
// rewritten here, which keeps the age seen by other computers' ClaimAgentLock low while tables are
// processed. For the third of 40 tables the text ends in "(3 of 40) ".
void TTarkoDWSyncThread::UpdateOnlineETLProgress() {
  diag::MethodScope scope("UpdateOnlineETLProgress");
  const std::string tableName = FDWTableSyncListCDS.fieldByName("dw_table_sync_name").asString();
  const std::string progress = "Processing " + tableName + " (" +
                               std::to_string(FDWTableSyncListCDS.recNo()) + " of " +
                               std::to_string(FDWTableSyncListCDS.recordCount()) + ") ";
  ClientDataSet etl = EditOnlineEtlRow();
  etl.fieldByName("last_update").setValue(LocalNowTimestamp());
  etl.fieldByName("send_status").setValue(progress);
  try {
    std::string version;
    {
      // Held only for the copy, not during the remote calls that follow.
      MutexLock lock(GlobalVersionLock);
      version = LocalWardexVersion;
    }
    etl.fieldByName("wardex_version").setValue(version);
  } catch (const std::exception&) {
    // an older datacenter table without the column still gets the rest
  }
  SendDatacenterChanges(etl, OnlineEtlWriteSql());

  const Value now = GetDatacenterNow();
  const std::string allowSql = AllowRowSql(FHospitalCode);
  ClientDataSet allow = OpenDatacenterDataSet(allowSql);
  // Without a row there is no claim to renew, and none is inserted.
  if (allow.recordCount() == 0) return;
  allow.first();
  allow.edit();
  allow.fieldByName("etl_computer_name").setValue(FComputerName);
  allow.fieldByName("last_etl_active").setValue(now);
  allow.fieldByName("current_table_name").setValue(tableName);
  SendDatacenterChanges(allow, allowSql);
}

}  // namespace tarko::sync
