// The dashboard's HTML pages, rendered on the server: sign-in, the fleet and a unit. Every value
// is escaped; texts from the datacenter (TIS-620) are shown as UTF-8. No script.
#pragma once

#include <string>
#include <vector>

#include "datacenter/dashboard/fleet_filter.h"
#include "datacenter/dashboard/fleet_view.h"

namespace tarko::datacenter {

struct PageContext {
  std::string operatorName;  // the signed-in operator
  int64_t staleHours = 48;
  int64_t silentMinutes = 60;
};

std::string SignInPage(const std::string& message);
std::string FleetPage(const Fleet& fleet, const std::vector<UnitSummary>& shown,
                      const FleetQuery& query, const PageContext& context);
std::string UnitPage(const UnitDetail& unit, const std::string& now, const PageContext& context);
std::string NotFoundPage(const std::string& what, const PageContext& context);

// `text` (TIS-620) as UTF-8 with the HTML special characters escaped.
std::string Html(const std::string& text);

}  // namespace tarko::datacenter
