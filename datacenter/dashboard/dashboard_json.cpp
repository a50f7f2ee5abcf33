/*
 * Turns the fleet and unit views into JSON text for the dashboard's API. FleetJson and UnitJson
 * share Summary, so both describe a unit with the same keys, and Str and Opt give null where a
 * value is missing. nlohmann's default object sorts its keys, so they come out in alphabetical
 * order, not in the order written here.
 */
#include "datacenter/dashboard/dashboard_json.h"

#include <nlohmann/json.hpp>

#include "dataaccess/packet/tis620.h"

namespace tarko::datacenter {
namespace {

using nlohmann::json;

// An empty text counts as no value. The conversion is needed because dump() throws on invalid
// UTF-8, and Thai letters in TIS-620 are not valid UTF-8.
json Str(const std::string& s) {
  if (s.empty()) return nullptr;
  return packet::Tis620ToUtf8(s);
}

// Keeps unknown apart from zero: no value gives null, a stored 0 gives 0.
template <typename T>
json Opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// Negative stale and error counts mean unknown and go out as null, so a client never has to know
// about the marker. Both branches are wrapped in json because the conditional operator needs one
// type.
json Summary(const UnitSummary& u) {
  return {{"code", Str(u.code)},
          {"state", u.state},
          {"name", Str(u.name)},
          {"last_heartbeat", Str(u.lastHeartbeat)},
          {"agent_version", Str(u.agentVersion)},
          {"public_address", Str(u.publicAddress)},
          {"cycle_start", Str(u.cycleStart)},
          {"cycle_end", Str(u.cycleEnd)},
          {"complete_percent", Opt(u.completePercent)},
          {"running_tables", u.runningTables},
          {"current_tables", Str(u.currentTables)},
          {"silent", u.silent},
          {"tables", u.tables},
          {"stale_tables", u.staleTables < 0 ? json(nullptr) : json(u.staleTables)},
          {"error_tables", u.errorTables < 0 ? json(nullptr) : json(u.errorTables)}};
}

}  // namespace

std::string FleetJson(const Fleet& fleet) {
  // An explicit array, since a default json value is null and a fleet without units must still
  // give [].
  json units = json::array();
  for (const auto& u : fleet.units) units.push_back(Summary(u));
  return json{{"now", fleet.now}, {"units", units}}.dump();
}

std::string UnitJson(const UnitDetail& d, const std::string& now) {
  json tables = json::array();
  for (const auto& t : d.tables) {
    tables.push_back({{"name", Str(t.name)},
                      {"mode", Str(t.mode)},
                      {"local_rows", Opt(t.localRows)},
                      {"warehouse_rows", Opt(t.warehouseRows)},
                      {"complete_percent", Opt(t.completePercent)},
                      {"last_sync", Str(t.lastSync)},
                      {"proven_identical_at", Str(t.provenAt)},
                      {"proven_identical_rows", Opt(t.provenRows)},
                      {"stale", t.stale},
                      {"error", Str(t.error)},
                      {"error_at", Str(t.errorAt)}});
  }
  json runs = json::array();
  for (const auto& r : d.runs) {
    runs.push_back({{"table", Str(r.table)},
                    {"logged_at", Str(r.loggedAt)},
                    {"sent_rows", Opt(r.sentRows)},
                    {"local_rows", Opt(r.localRows)},
                    {"warehouse_rows", Opt(r.warehouseRows)}});
  }
  json cycles = json::array();
  for (const auto& c : d.cycles) {
    cycles.push_back(
        {{"sent_at", Str(c.sentAt)}, {"persons", Opt(c.persons)}, {"visits", Opt(c.visits)}});
  }
  return json{{"now", now},
              {"unit", Summary(d.summary)},
              {"computer_name", Str(d.computerName)},
              {"send_status", Str(d.sendStatus)},
              {"current_table", Str(d.currentTable)},
              {"last_full_sync", Str(d.lastFullSync)},
              {"tables", tables},
              {"runs", runs},
              {"cycles", cycles}}
      .dump();
}

}  // namespace tarko::datacenter
