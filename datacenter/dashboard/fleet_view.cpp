/*
 * Builds the fleet list and the page of one unit from SQL results, measuring every age against one
 * time kept in now_. Summaries reads one row per enrolled unit and then has CountStaleTables fill
 * in the table counts from each active unit's own database. Unit starts from the same summary and
 * uses its stale count to decide whether the unit's status table can be read for details.
 */
#include "datacenter/dashboard/fleet_view.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "datacenter/core/unit_names.h"

namespace tarko::datacenter {
namespace {

// Limits how many unit databases one UNION ALL statement covers: 450 active units make three
// statements, of 200, 200 and 50 units.
constexpr size_t kUnitsPerStaleQuery = 200;
constexpr int kRecentRuns = 20;
constexpr int kRecentCycles = 10;

std::string Text(const TextRow& row, size_t i) {
  return row.at(i).value_or("");
}

// NULL, empty, non-numeric and out-of-range text all give nullopt, so callers can tell an absent
// number from 0. Parsing stops at the first character that does not fit: "12.0" gives 12.
std::optional<int64_t> Int(const TextRow& row, size_t i) {
  if (!row.at(i) || row.at(i)->empty()) return std::nullopt;
  try {
    return std::stoll(*row.at(i));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<double> Real(const TextRow& row, size_t i) {
  if (!row.at(i) || row.at(i)->empty()) return std::nullopt;
  try {
    return std::stod(*row.at(i));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

FleetView::FleetView(AdminDatabase& db, FleetThresholds thresholds, Clock now)
    : db_(db), thresholds_(thresholds), clock_(std::move(now)) {}

// The time is fetched on the first call and kept, so the silent and stale tests of all later
// queries of this object use the same moment. A fresh time needs a new FleetView. Fetching can
// throw, before any view is read.
std::string FleetView::NowLiteral() {
  if (now_.empty()) {
    now_ = clock_ ? clock_() : db_.QueryValue("SELECT NOW()").value_or("");
    if (now_.empty()) throw std::runtime_error("The datacenter gave no current time");
  }
  return "CAST(" + QuoteString(now_) + " AS DATETIME)";
}

// A table is stale when its copy was never proven identical, or not within the threshold; an
// empty local table has nothing to prove.
std::string FleetView::StaleCondition() {
  // The fragment expects etl_table_status under the alias s. A NULL record count is taken as 1, so
  // a table of unknown size is still judged, while a count of 0 is never stale. With the default
  // 48 hours, a proof exactly 48 hours old still holds and one a second older does not.
  return "(COALESCE(s.total_record_count, 1) <> 0 AND (s.proven_identical_at IS NULL OR "
         "s.proven_identical_at < " +
         NowLiteral() + " - INTERVAL " + std::to_string(thresholds_.staleSeconds) + " SECOND))";
}

std::vector<UnitSummary> FleetView::Summaries(const std::string& whereCode) {
  const std::string now = NowLiteral();
  // The credential table leads and the others are left-joined, so a unit that is enrolled but has
  // never reported still gets a row, with NULL cells and the silent flag set. The heartbeat's
  // version wins over that of online_etl unless it is empty.
  const std::string sql =
      "SELECT c.hospcode, IF(c.revoked_at IS NULL, 'active', 'revoked'), a.hospname, "
      "h.last_alive_datetime, COALESCE(NULLIF(h.etl_version, ''), o.etl_version), "
      "h.etl_ip_address, o.etl_begin_time, o.etl_end_time, a.complete_percent, "
      "h.running_thread_count, h.current_table_list, "
      "h.last_alive_datetime IS NULL OR h.last_alive_datetime < " +
      now + " - INTERVAL " + std::to_string(thresholds_.silentSeconds) +
      " SECOND "
      "FROM `datacenter`.`dw_unit_credential` c "
      "LEFT JOIN `datacenter`.`dw_hospcode_allow` a ON a.hospcode = c.hospcode "
      "LEFT JOIN `datacenter`.`online_etl` o ON o.hospcode = c.hospcode "
      "LEFT JOIN `tarko_office`.`tarko_datacenter_online_etl` h ON h.hospcode = c.hospcode " +
      (whereCode.empty() ? std::string() : "WHERE c.hospcode = " + QuoteString(whereCode) + " ") +
      "ORDER BY c.hospcode";
  std::vector<UnitSummary> units;
  for (const auto& r : db_.QueryText(sql)) {
    UnitSummary u;
    u.code = Text(r, 0);
    u.state = Text(r, 1);
    u.name = Text(r, 2);
    u.lastHeartbeat = Text(r, 3);
    u.agentVersion = Text(r, 4);
    u.publicAddress = Text(r, 5);
    u.cycleStart = Text(r, 6);
    u.cycleEnd = Text(r, 7);
    u.completePercent = Real(r, 8);
    u.runningTables = static_cast<int>(Int(r, 9).value_or(0));
    u.currentTables = Text(r, 10);
    u.silent = Text(r, 11) == "1";
    // Codes that fail the check are dropped, because CountStaleTables turns the remaining ones
    // into database names.
    if (IsValidUnitCode(u.code)) units.push_back(std::move(u));
  }
  CountStaleTables(units);
  return units;
}

// Keeps pointers into `units`, so the vector must not grow or be reordered while this runs.
// Revoked units are not queried and keep their defaults: -1 for the stale and error counts, 0
// tables.
void FleetView::CountStaleTables(std::vector<UnitSummary>& units) {
  std::map<std::string, UnitSummary*> byCode;
  for (auto& u : units)
    if (u.state == "active") byCode[u.code] = &u;
  std::vector<std::string> codes;
  for (const auto& [code, unit] : byCode) codes.push_back(code);
  const std::string stale = StaleCondition();
  // Each SELECT returns its unit's code as the first column, which is how a row of the combined
  // result finds its unit again. SUM over no rows is NULL, so COALESCE gives 0: an empty but
  // readable status table counts as known, not as -1.
  const auto countOf = [&](const std::string& code) {
    return "SELECT " + QuoteString(code) + ", COUNT(*), COALESCE(SUM(" + stale +
           "), 0), COALESCE(SUM(s.last_error IS NOT NULL), 0) FROM " +
           QuoteIdentifier(UnitDatabaseName(code)) + ".`etl_table_status` s";
  };
  // Counts are assigned, not added, so running a unit's query again after its batch failed cannot
  // count it twice.
  const auto take = [&](const std::string& sql) {
    for (const auto& r : db_.QueryText(sql)) {
      auto it = byCode.find(Text(r, 0));
      if (it == byCode.end()) continue;
      it->second->tables = static_cast<int>(Int(r, 1).value_or(0));
      it->second->staleTables = static_cast<int>(Int(r, 2).value_or(-1));
      it->second->errorTables = static_cast<int>(Int(r, 3).value_or(-1));
    }
  };
  for (size_t begin = 0; begin < codes.size(); begin += kUnitsPerStaleQuery) {
    const size_t end = std::min(codes.size(), begin + kUnitsPerStaleQuery);
    std::string sql;
    for (size_t i = begin; i < end; ++i)
      sql += (sql.empty() ? "" : " UNION ALL ") + countOf(codes[i]);
    try {
      take(sql);
    } catch (const std::exception&) {
      // One unit database not yet upgraded by `admin init` fails the whole statement: count
      // those units one by one, leaving only the failing ones unknown.
      for (size_t i = begin; i < end; ++i) {
        // Each unit has its own try, so a failure leaves that unit at -1 and the loop goes on to
        // the next.
        try {
          take(countOf(codes[i]));
        } catch (const std::exception&) {
        }
      }
    }
  }
}

Fleet FleetView::Units() {
  Fleet fleet;
  fleet.units = Summaries("");
  // Must follow Summaries, which sets now_ by way of NowLiteral; read earlier on a new object, it
  // would still be empty.
  fleet.now = now_;
  return fleet;
}

std::optional<UnitDetail> FleetView::Unit(const std::string& code) {
  // Checked before the code is used in any statement or database name.
  if (!IsValidUnitCode(code)) return std::nullopt;
  auto summaries = Summaries(code);
  if (summaries.empty()) return std::nullopt;
  UnitDetail d;
  d.summary = std::move(summaries.front());
  const std::string q = QuoteString(code);

  // Starts from the allow row, so a unit without one gets no row here and these four fields stay
  // empty.
  const auto status = db_.QueryText(
      "SELECT o.send_status, a.current_table_name, o.last_full_sync_date, o.computer_name FROM "
      "`datacenter`.`dw_hospcode_allow` a LEFT JOIN `datacenter`.`online_etl` o ON o.hospcode = "
      "a.hospcode WHERE a.hospcode = " +
      q);
  if (!status.empty()) {
    d.sendStatus = Text(status[0], 0);
    d.currentTable = Text(status[0], 1);
    d.lastFullSync = Text(status[0], 2);
    d.computerName = Text(status[0], 3);
  }

  // A count of 0 or more means CountStaleTables has just read this same status table. At -1 the
  // unit is revoked or its table could not be read, and the table list stays empty. There is no
  // try around this query, so a failure here reaches the caller.
  if (d.summary.staleTables >= 0) {
    for (const auto& r : db_.QueryText(
             "SELECT s.table_name, l.dw_table_sync_mode_id, s.total_record_count, "
             "s.send_record_count, s.complete_percent, s.last_complete, s.proven_identical_at, "
             "s.proven_identical_rows, " +
             StaleCondition() + ", s.last_error, s.last_error_at FROM " +
             QuoteIdentifier(UnitDatabaseName(code)) +
             ".`etl_table_status` s LEFT JOIN `datacenter`.`dw_table_sync_list` l ON "
             "l.dw_table_sync_name = s.table_name ORDER BY s.table_name")) {
      TableSummary t;
      t.name = Text(r, 0);
      t.mode = Text(r, 1);
      t.localRows = Int(r, 2);
      t.warehouseRows = Int(r, 3);
      t.completePercent = Real(r, 4);
      t.lastSync = Text(r, 5);
      t.provenAt = Text(r, 6);
      t.provenRows = Int(r, 7);
      t.stale = Text(r, 8) == "1";
      t.error = Text(r, 9);
      t.errorAt = Text(r, 10);
      d.tables.push_back(std::move(t));
    }
  }

  try {
    for (const auto& r : db_.QueryText(
             "SELECT table_name, log_datetime, sent_rows, local_record_count, "
             "remote_record_count FROM `datacenter`.`etl_table_send_log` WHERE hospcode = " +
             q + " ORDER BY etl_table_send_log_id DESC LIMIT " + std::to_string(kRecentRuns))) {
      d.runs.push_back({Text(r, 0), Text(r, 1), Int(r, 2), Int(r, 3), Int(r, 4)});
    }
  } catch (const std::exception&) {
    // a send log without sent_rows (admin init not yet run): no runs shown
  }
  // Unlike the run query above, a failure here is not caught and the whole detail is lost to the
  // caller. Descending ids put the latest cycle first, so LIMIT keeps the newest ones.
  for (const auto& r : db_.QueryText(
           "SELECT send_datetime, person_count, visit_count FROM `datacenter`.`etl_send_log` "
           "WHERE hospcode = " +
           q + " ORDER BY etl_send_log_id DESC LIMIT " + std::to_string(kRecentCycles))) {
    d.cycles.push_back({Text(r, 0), Int(r, 1), Int(r, 2)});
  }
  return d;
}

}  // namespace tarko::datacenter
