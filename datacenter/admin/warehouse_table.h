// A table registered for synchronization: its row of dw_table_sync_list and the CREATE
// statement of its warehouse copy, which every unit database receives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {

struct WarehouseTable {
  std::string name;
  std::string createStatement;
  int mode = 1;
  std::string param1 = "wdx_guid";
  std::string param2;
  std::string param3;
  int order = 0;
  std::string minDate;  // yyyy-mm-dd or empty
  int narrow = 0;       // largest differing sub-range the agent sends; 0: narrowing off

  // Throws std::invalid_argument naming the first value that is not acceptable.
  void Validate() const;
  // Columns that receive the unit's code: `hospcode` always, and the mode's own column.
  std::vector<std::string> HospitalCodeColumns() const;
};

// Saves the registration (replacing an earlier one of the same name). The caller has validated
// it; an earlier registration put back after a failure is saved as it was.
void SaveWarehouseTable(AdminDatabase& db, const WarehouseTable& table);
// The registration of `name` (list row and DDL), if there is one.
std::optional<WarehouseTable> FindWarehouseTable(AdminDatabase& db, const std::string& name);
// True when `name` has a dw_table_sync_list row (with or without a DDL row).
bool IsListedTable(AdminDatabase& db, const std::string& name);
// Removes the registration's two rows; the units' warehouse tables are not touched.
void DeleteWarehouseTable(AdminDatabase& db, const std::string& name);
bool TableExists(AdminDatabase& db, const std::string& database, const std::string& table);
std::vector<WarehouseTable> LoadWarehouseTables(AdminDatabase& db);
// Creates the table in the unit database unless it exists, then adds missing code columns.
void CreateWarehouseTable(AdminDatabase& db, const std::string& unitDatabase,
                          const WarehouseTable& table);

// Changes a registered table's narrowing limit; throws std::invalid_argument when the table is
// not registered or the limit is negative.
void SetTableNarrowing(AdminDatabase& db, const std::string& name, int narrow);

bool IsPlainIdentifier(const std::string& text, size_t maxLength = 64);

}  // namespace tarko::datacenter
