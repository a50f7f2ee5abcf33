/*
 * Builds one password statement from the unit's code, the given password and the host and limits
 * in the settings, runs it through an AdminDatabase made for this call, and logs the repair only
 * after it succeeded.
 */
#include "datacenter/security/unit_account_repair.h"

#include "common/diagnostic_log.h"
#include "datacenter/database/admin_database.h"
#include "datacenter/security/unit_account_sql.h"

namespace tarko::datacenter {

void RepairUnitAccount(const GatewaySettings& settings, const std::string& code,
                       const std::string& password) {
  AdminDatabase db(settings);
  db.Execute(UnitPasswordStatement({code, settings.unitAccountHost, password,
                                    settings.unitMaxConnections, settings.statementTimeSeconds}));
  diag::LogError("The MySQL account of unit " + code +
                 " refused its password; the gateway set it again");
}

}  // namespace tarko::datacenter
