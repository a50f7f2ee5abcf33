// Names derived from a unit's hospital code, and the quoting every statement built from them
// uses. A code is 1 to 10 ASCII letters or digits; nothing else ever reaches a statement.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarko::datacenter {

class InvalidUnitCode : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Prefix of every unit's MySQL account; the shared tables' triggers recognise units by it.
inline constexpr std::string_view kUnitAccountPrefix = "tarko_unit_";

bool IsValidUnitCode(std::string_view code);
// Throws InvalidUnitCode with a message naming the rule.
void RequireValidUnitCode(std::string_view code);

std::string UnitDatabaseName(std::string_view code);  // "dw_" + code
std::string UnitAccountName(std::string_view code);   // kUnitAccountPrefix + code

// `name` as an SQL identifier in backquotes.
std::string QuoteIdentifier(std::string_view name);
// `name` as a database pattern of a GRANT: backquoted, with the wildcards _ and % escaped so
// the grant covers that one database only.
std::string QuoteGrantDatabase(std::string_view name);
// `text` as a single-quoted SQL string literal (quotes and backslashes escaped).
std::string QuoteString(std::string_view text);

}  // namespace tarko::datacenter
