// Names in the statements the engine builds: every table and column name is back-quoted, so
// reserved words ("desc", "group") and names of any letters stand where a name is meant.
#pragma once

#include <string>
#include <string_view>

namespace tarko::sync {

// Back-quoted identifier (a back quote inside is doubled).
std::string QuoteName(std::string_view name);
// `database`.`table`; `table` alone when the database is empty.
std::string QuoteTable(std::string_view database, std::string_view table);
// A table as callers name it, "table" or "database.table" (cut at the first "."), quoted.
std::string QuoteTableText(std::string_view qualified);
// The unit's warehouse database at the datacenter: dw_«hospcode» (unquoted).
std::string WarehouseDatabase(std::string_view hospcode);
// The warehouse copy of a table at the datacenter: `dw_«hospcode»`.`table`.
std::string WarehouseTable(std::string_view hospcode, std::string_view table);

}  // namespace tarko::sync
