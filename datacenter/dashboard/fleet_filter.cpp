/*
 * Narrows and orders a list of unit summaries in memory, without reading the database.
 * ArrangeFleet first drops the units that Matches rejects, then sorts the rest with a comparator
 * looked up by column name in a table built once on first use.
 */
#include "datacenter/dashboard/fleet_filter.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "common/ascii_text.h"

namespace tarko::datacenter {
namespace {

using Less = std::function<bool(const UnitSummary&, const UnitSummary&)>;

// Equal keys fall back to the code, so the order is fixed whatever order the units arrive in. With
// stale counts A=3 and B=3, A comes first; a descending sort swaps the arguments and puts B first.
template <typename Key>
Less By(Key key) {
  return [key](const UnitSummary& a, const UnitSummary& b) {
    return std::make_tuple(key(a), a.code) < std::make_tuple(key(b), b.code);
  };
}

const std::map<std::string, Less>& Orders() {
  // Text columns compare as strings, so version "10.0" sorts before "9.0". An unknown percentage
  // counts as -1 and lands below a real 0.
  static const std::map<std::string, Less> orders = {
      {"code", By([](const UnitSummary& u) { return u.code; })},
      {"name", By([](const UnitSummary& u) { return u.name; })},
      {"heartbeat", By([](const UnitSummary& u) { return u.lastHeartbeat; })},
      {"version", By([](const UnitSummary& u) { return u.agentVersion; })},
      {"address", By([](const UnitSummary& u) { return u.publicAddress; })},
      {"start", By([](const UnitSummary& u) { return u.cycleStart; })},
      {"end", By([](const UnitSummary& u) { return u.cycleEnd; })},
      {"complete", By([](const UnitSummary& u) { return u.completePercent.value_or(-1); })},
      {"stale", By([](const UnitSummary& u) { return u.staleTables; })},
      {"error", By([](const UnitSummary& u) { return u.errorTables; })},
  };
  return orders;
}

bool Matches(const UnitSummary& u, const FleetQuery& q) {
  if (q.only == "silent" && !u.silent) return false;
  // An unknown count is -1 and is left out here just like 0.
  if (q.only == "stale" && u.staleTables <= 0) return false;
  if (q.only == "error" && u.errorTables <= 0) return false;
  if (q.text.empty()) return true;
  const std::string needle = AsciiLowerCase(q.text);
  for (const std::string* field : {&u.code, &u.name, &u.publicAddress})
    if (AsciiLowerCase(*field).find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace

std::vector<UnitSummary> ArrangeFleet(std::vector<UnitSummary> units, const FleetQuery& query) {
  std::erase_if(units, [&](const UnitSummary& u) { return !Matches(u, query); });
  auto it = Orders().find(query.sort);
  const Less& less = it == Orders().end() ? Orders().at("code") : it->second;
  if (query.descending) {
    std::stable_sort(units.begin(), units.end(),
                     [&](const UnitSummary& a, const UnitSummary& b) { return less(b, a); });
  } else {
    std::stable_sort(units.begin(), units.end(), less);
  }
  return units;
}

}  // namespace tarko::datacenter
