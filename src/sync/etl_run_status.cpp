// The run's records at the datacenter: the unit's online_etl row at the begin and end of a run,
// and the run and cycle summaries with their etl_send_log rows.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "platform/computer_name.h"
#include "platform/local_time.h"
#include "sync/cycle_literal.h"
#include "sync/sql_names.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using packet::ClientDataSet;

constexpr const char* kCycleSummaryVersion = "ETL-2010-03-23";
// Returns no rows: it supplies the columns for a new row and is also the statement the delta is
// applied with.
constexpr const char* kSendLogSql = "select * from etl_send_log limit 0";

enum class Summary { Run, Cycle };

// An empty text counts as 0. A text that cannot be read as an integer, or is too large for one,
// raises an error that quotes the value.
int64_t CountOf(const Value& v) {
  const std::string text = packet::ValueToText(v);
  try {
    return text.empty() ? 0 : std::stoll(text);
  } catch (const std::exception&) {
    throw std::runtime_error("'" + text + "' is not a valid integer value");
  }
}

}  // namespace

packet::Timestamp LocalNowTimestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // The calendar fields below stop at whole seconds, so the milliseconds are taken from the same
  // reading of the clock: 1700000000123 ms since the epoch leaves 123.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::optional<std::tm> tm = platform::LocalCalendarTime(t);
  // When the local calendar time cannot be had, the caller gets the zero date rather than an
  // error.
  if (!tm) return ZeroDateTime();
  packet::CivilDateTime dt;
  // std::tm counts years from 1900 and months from 0, so 124 and 0 become January 2024.
  dt.date = {tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday};
  dt.hour = tm->tm_hour;
  dt.minute = tm->tm_min;
  dt.second = tm->tm_sec;
  dt.millisecond = static_cast<int>(ms);
  return packet::MakeTimestamp(dt);
}

packet::Timestamp ZeroDateTime() {
  // 1899-12-30 at midnight is day zero of the TDateTime count.
  return packet::MakeTimestamp(packet::CivilDateTime{{1899, 12, 30}, 0, 0, 0, 0});
}

std::string TTarkoDWSyncThread::OnlineEtlReadSql() const {
  return "select * from online_etl where hospcode = " + CycleLiteral(FHospitalCode);
}

std::string TTarkoDWSyncThread::OnlineEtlWriteSql() const {
  return "select * from online_etl where hospcode=" + CycleLiteral(FHospitalCode);
}

// The unit's online_etl row in edit or insert state, with hospcode and computer_name set.
ClientDataSet TTarkoDWSyncThread::EditOnlineEtlRow() {
  ClientDataSet etl = OpenDatacenterDataSet(OnlineEtlReadSql());
  // A unit without a row gets one here, so its first report needs no setup. The row is returned
  // still open, and the caller sets its own columns before sending the changes.
  if (etl.recordCount() > 0) {
    etl.first();
    etl.edit();
  } else {
    etl.append();
  }
  etl.fieldByName("hospcode").setValue(FHospitalCode);
  etl.fieldByName("computer_name").setValue(platform::GetLocalComputerName());
  return etl;
}

void TTarkoDWSyncThread::WriteOnlineEtlTime(const char* column) {
  ClientDataSet etl = EditOnlineEtlRow();
  etl.fieldByName(column).setValue(LocalNowTimestamp());
  SendDatacenterChanges(etl, OnlineEtlWriteSql());
}

void TTarkoDWSyncThread::WriteETLBeginTime() {
  diag::MethodScope scope("WriteETLBeginTime");
  WriteOnlineEtlTime("etl_begin_time");
}

void TTarkoDWSyncThread::WriteETLEndTime() {
  diag::MethodScope scope("WriteETLEndTime");
  WriteOnlineEtlTime("etl_end_time");
}

// Fills and sends the unit's online_etl row, then adds one etl_send_log row. The cycle form also
// stamps last_full_sync_date and writes the fixed version text instead of the agent's. A count
// that throws ends the summary before anything is sent.
void TTarkoDWSyncThread::WriteETLSummary(bool cycle) {
  ClientDataSet etl = EditOnlineEtlRow();
  etl.fieldByName("last_update").setValue(LocalNowTimestamp());
  if (cycle) etl.fieldByName("last_full_sync_date").setValue(LocalNowTimestamp());
  std::string agentVersion;
  {
    // The lock covers only the copy, so it is not held during the queries that follow.
    MutexLock lock(GlobalVersionLock);
    agentVersion = AgentVersion;
  }
  etl.fieldByName("etl_version").setValue(cycle ? std::string(kCycleSummaryVersion) : agentVersion);
  etl.fieldByName("total_patient")
      .setValue(CountOf(GetLocalValue("select count(*) as cc from patient")));
  etl.fieldByName("total_visit")
      .setValue(CountOf(GetLocalValue("select count(*) as cc from ovst")));
  etl.fieldByName("total_ipt").setValue(CountOf(GetLocalValue("select count(*) as cc from ipt")));
  etl.fieldByName("total_person")
      .setValue(CountOf(GetLocalValue("select count(*) as cc from person")));
  // A warehouse that holds only the tables the unit synchronizes has no patient or ovst to
  // count: their counts stay empty instead of asking for a table that is not there.
  const std::vector<std::string> present = WarehouseTablesAmong({"patient", "ovst"});
  const auto transferred = [&](const char* column, const std::string& table) {
    // The names are compared exactly, letter case included. A table that is not found has its
    // column cleared, so an older count does not remain in an existing row.
    if (std::find(present.begin(), present.end(), table) == present.end()) {
      etl.fieldByName(column).clear();
      return;
    }
    etl.fieldByName(column).setValue(
        CountOf(GetDWRemoteValueOnce("select count(*) as cc from " + table)));
  };
  transferred("transfer_patient", "patient");
  transferred("transfer_visit", "ovst");
  etl.fieldByName("etl_begin_time").setValue(fbegintime);
  etl.fieldByName("etl_end_time").setValue(fendtime);
  // The database version is optional: if the query or the field fails, the rest of the row is
  // still sent.
  try {
    etl.fieldByName("db_version").setValue(packet::ValueToText(GetLocalValue("select version() ")));
  } catch (const std::exception&) {
  }
  try {
    etl.fieldByName("send_status").setValue(std::string());
  } catch (const std::exception&) {
  }
  // The unit's row goes out before the log row is built, so an error further down does not hold it
  // back.
  SendDatacenterChanges(etl, OnlineEtlWriteSql());

  ClientDataSet log = OpenDatacenterDataSet(kSendLogSql);
  log.append();
  log.fieldByName("hospcode").setValue(FHospitalCode);
  log.fieldByName("send_datetime").setValue(LocalNowTimestamp());
  log.fieldByName("person_count").setValue(GetLocalValue("select count(*) as cc from person"));
  log.fieldByName("visit_count").setValue(GetLocalValue("select count(*) as cc from ovst"));
  log.post();
  ApplyDatacenterRemoteUpdates(kSendLogSql, log.delta());
  LogTableStatus("Update ETL Status : Done.");
}

// Returns those of the given tables that exist in the unit's warehouse database, in the order the
// query yields them. The list must not be empty, because MySQL does not accept "in ()".
std::vector<std::string> TTarkoDWSyncThread::WarehouseTablesAmong(
    const std::vector<std::string>& tables) {
  std::string names;
  for (const auto& t : tables) names += (names.empty() ? "" : ",") + SqlTextLiteral(t);
  const std::string sql = "select table_name from information_schema.tables where table_schema = " +
                          SqlTextLiteral(WarehouseDatabase(FHospitalCode)) +
                          " and table_name in (" + names + ")";
  std::vector<std::string> present;
  std::optional<DataPacket> found = OpenDWRemoteData(sql);
  // No packet at all is an error, while a packet without rows means that none of the tables exist.
  // Mixing the two up would clear the transferred counts after a failed read.
  if (!found) throw std::runtime_error("No data packet returned [" + sql + "]");
  for (size_t r = 0; r < found->rowCount(); ++r)
    present.push_back(packet::ValueToText(found->value(r, 0)));
  return present;
}

void TTarkoDWSyncThread::WriteETLRunSummary() {
  diag::MethodScope scope("WriteETLRunSummary");
  WriteETLSummary(false);
}

void TTarkoDWSyncThread::WriteETLCycleSummary() {
  diag::MethodScope scope("WriteETLCycleSummary");
  WriteETLSummary(true);
}

}  // namespace tarko::sync
