// The statements that create or upgrade the shared datacenter schema: databases `datacenter`
// and `tarko_office`, their tables, the serial-number functions and the triggers that keep each
// unit to its own rows. Every statement is idempotent, so `admin init` can run again after an
// upgrade and only adds what is missing.
#pragma once

#include <string>
#include <vector>

namespace tarko::datacenter {

// Shared tables whose rows belong to one unit through their `hospcode` column.
struct UnitOwnedTable {
  const char* database;
  const char* table;
};
const std::vector<UnitOwnedTable>& UnitOwnedTables();

std::vector<std::string> DatacenterSchemaStatements();

// The tables every unit database holds besides its warehouse copies.
std::vector<std::string> UnitStatusTableStatements(const std::string& unitDatabase);

}  // namespace tarko::datacenter
