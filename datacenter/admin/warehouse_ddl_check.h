// The checks of a table registration that need the server: its CREATE TABLE statement is run as
// a temporary table (nothing lasting is written) to prove it and to read its columns and key.
#pragma once

#include <string>
#include <vector>

#include "datacenter/admin/warehouse_table.h"
#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {

// Throws std::invalid_argument when the statement fails or a column the mode names is missing.
// Returns warnings about a registration that works but is likely not what was meant.
std::vector<std::string> CheckWarehouseDdl(AdminDatabase& db, const WarehouseTable& table);

// True for column types the integer-key mode reads as its key (the server's type text).
bool IsIntegerKeyType(const std::string& columnType);

}  // namespace tarko::datacenter
