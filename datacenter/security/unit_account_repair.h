// Repair of a unit's MySQL account whose password no longer matches its secret (changed from
// inside, or by hand). Only the gateway can do it: the account's password derives from the
// unit's secret, which the gateway sees on every authenticated call and stores nowhere.
#pragma once

#include <string>

#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

// Sets the account's password (and limits) again over the administrative connection; throws
// MySqlError or SettingsError when that fails.
void RepairUnitAccount(const GatewaySettings& settings, const std::string& code,
                       const std::string& password);

}  // namespace tarko::datacenter
