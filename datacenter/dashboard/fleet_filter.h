// The fleet page's sort and filter: which units to list and in what order, from the page's query
// (column, direction, text, and "silent"/"stale" only).
#pragma once

#include <string>
#include <vector>

#include "datacenter/dashboard/fleet_view.h"

namespace tarko::datacenter {

struct FleetQuery {
  std::string sort = "code";  // code, name, heartbeat, version, address, start, end, complete,
                              // stale
  bool descending = false;
  std::string text;  // matched, without letter case, against code, name and address
  std::string only;  // "", "silent" or "stale"
};

// Unknown columns sort by code; an unknown `only` lists every unit.
std::vector<UnitSummary> ArrangeFleet(std::vector<UnitSummary> units, const FleetQuery& query);

}  // namespace tarko::datacenter
