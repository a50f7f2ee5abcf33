// The admin commands of tarko-datacenter: create or upgrade the schema, enrol, list and revoke
// units, register tables. Each opens the administrative connection of the settings.
#pragma once

#include <iosfwd>
#include <string>

#include "gateway_settings.h"
#include "warehouse_table.h"

namespace tarko::datacenter {

class AdminCommands {
 public:
  explicit AdminCommands(GatewaySettings settings) : settings_(std::move(settings)) {}

  // Creates or upgrades the shared schema, then every enrolled unit's database and grants.
  void Init(std::ostream& out);
  // Enrols a unit and returns its new secret (shown once by the caller). Enrolling a revoked
  // unit again issues a new secret; an active unit is refused.
  std::string AddUnit(const std::string& code, std::ostream& out);
  void AddTable(const WarehouseTable& table, std::ostream& out);
  // Changes a registered table's narrowing limit (0: off).
  void SetTableNarrowing(const std::string& name, int narrow, std::ostream& out);
  void ListUnits(std::ostream& out);
  void RevokeUnit(const std::string& code, std::ostream& out);

 private:
  void PrepareUnit(AdminDatabase& db, const std::string& code);

  GatewaySettings settings_;
};

}  // namespace tarko::datacenter
