// The dashboard's read-only JSON API: the fleet and a unit as the pages show them, texts as
// UTF-8.
#pragma once

#include <string>

#include "datacenter/dashboard/fleet_view.h"

namespace tarko::datacenter {

std::string FleetJson(const Fleet& fleet);
std::string UnitJson(const UnitDetail& unit, const std::string& now);

}  // namespace tarko::datacenter
