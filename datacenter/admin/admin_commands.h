// The admin commands of tarko-datacenter: create or upgrade the schema, enrol, list and revoke
// units, register tables. Each opens the administrative connection of the settings.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "datacenter/admin/warehouse_table.h"
#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

class AdminCommands {
 public:
  explicit AdminCommands(GatewaySettings settings) : settings_(std::move(settings)) {}

  // Creates or upgrades the shared schema, then every enrolled unit's database and grants.
  void Init(std::ostream& out);
  // Enrols a unit and returns its new secret (shown once by the caller). Enrolling a revoked
  // unit again issues a new secret; an active unit is refused.
  std::string AddUnit(const std::string& code, std::ostream& out);
  // Checks every argument and the DDL (as a temporary table) before it writes anything; a
  // failure afterwards removes what it wrote. Warnings (mode 2 without an integer key) first.
  void AddTable(const WarehouseTable& table, std::ostream& out);
  // Removes the registration and the units' status rows of the table. A unit's warehouse copy
  // is dropped when it is empty, or with `dropData`; otherwise it stays with its rows.
  void RemoveTable(const std::string& name, bool dropData, std::ostream& out);
  // Changes a registered table's narrowing limit (0: off).
  void SetTableNarrowing(const std::string& name, int narrow, std::ostream& out);
  void ListUnits(std::ostream& out);
  void RevokeUnit(const std::string& code, std::ostream& out);

 private:
  void PrepareUnit(AdminDatabase& db, const std::string& code);
  static void UndoAddTable(AdminDatabase& db, const std::string& name,
                           const std::optional<WarehouseTable>& previous, bool wasListed,
                           const std::vector<std::string>& created);

  GatewaySettings settings_;
};

}  // namespace tarko::datacenter
