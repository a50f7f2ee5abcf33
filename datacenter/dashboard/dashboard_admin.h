// The admin commands of the dashboard: `admin add-operator NAME` (password from standard input)
// and `admin status [HCODE]`, the fleet and unit views in the terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "datacenter/core/gateway_settings.h"
#include "datacenter/dashboard/fleet_view.h"

namespace tarko::datacenter {

bool IsDashboardCommand(const std::string& command);
// `words` as on the command line ("admin", "status", ...). Throws UsageError for a wrong form.
void RunDashboardCommand(const std::vector<std::string>& words, const GatewaySettings& settings,
                         std::istream& in, std::ostream& out);

// Creates the operator or gives an existing one a new password (and enables it again).
void AddOperator(const GatewaySettings& settings, const std::string& name,
                 const std::string& password, std::ostream& out);
// Operator names: 1 to 64 ASCII letters, digits, '.', '_' or '-'.
bool IsValidOperatorName(const std::string& name);
// The fleet (empty code) or one unit, as text columns.
void PrintStatus(const GatewaySettings& settings, const std::string& code, std::ostream& out,
                 FleetView::Clock clock = {});

}  // namespace tarko::datacenter
