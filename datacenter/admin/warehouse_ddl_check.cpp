/*
 * Proves a registration's DDL by letting the server run it as a temporary table, then reads back
 * the columns and key it produced. CheckWarehouseDdl throws when the statement fails or mode 3
 * names an absent date column, and returns warnings for settings that look doubtful. The temporary
 * table exists only in the session that made it, so every step has to go through the same
 * AdminDatabase.
 */
#include "datacenter/admin/warehouse_ddl_check.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "common/ascii_text.h"
#include "datacenter/core/unit_names.h"

namespace tarko::datacenter {
namespace {

struct Column {
  std::string name;
  std::string type;
  bool key = false;
};

// The statement as a temporary table of the administrative session: the server checks it
// whole, and the session's end removes it even when this command fails halfway.
std::string AsTemporary(const std::string& createStatement) {
  // Only the leading words are replaced; the same words later, say in a column comment, stay. A
  // statement that starts otherwise comes back unchanged and would create a lasting table, so
  // WarehouseTable::Validate has to come first.
  static const std::regex head(R"(^\s*create\s+table\s)", std::regex::icase);
  return std::regex_replace(createStatement, head, "CREATE TEMPORARY TABLE ",
                            std::regex_constants::format_first_only);
}

std::vector<Column> TemporaryColumns(AdminDatabase& db, const std::string& name) {
  std::vector<Column> columns;
  for (const auto& row : db.QueryText("SHOW COLUMNS FROM " + QuoteIdentifier(name))) {
    Column c;
    c.name = row[0].value_or("");
    c.type = AsciiLowerCase(row[1].value_or(""));
    // Field 3 of SHOW COLUMNS is the key; each column of a composite primary key shows PRI.
    c.key = row[3].value_or("") == "PRI";
    columns.push_back(std::move(c));
  }
  return columns;
}

bool HasColumn(const std::vector<Column>& columns, const std::string& name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Column& c) { return EqualsNoCase(c.name, name); });
}

std::string IntegerKeyWarning(const WarehouseTable& t, const std::vector<Column>& columns) {
  std::vector<const Column*> key;
  for (const Column& c : columns)
    if (c.key) key.push_back(&c);
  // A lone `int(11)` key ends here without a warning; `bigint(20)` does not start with "int" and
  // goes on to the texts below.
  if (key.size() == 1 && IsIntegerKeyType(key[0]->type)) return {};
  const std::string head = "mode 2 (integer key) is given table " + t.name + ", ";
  if (key.size() == 1 && EqualsNoCase(key[0]->name, "vn"))
    return head + "whose key vn is " + key[0]->type +
           ", not an integer: the mode sends only rows whose vn is a positive whole number; "
           "mode 1 suits other keys";
  const std::string what = key.empty() ? "which has no primary key"
                           : key.size() > 1
                               ? "whose key has " + std::to_string(key.size()) + " columns"
                               : "whose key " + key[0]->name + " is " + key[0]->type;
  return head + what +
         ", not one integer column: the mode works through the GUID-ext surrogate "
         "key (wdx_guid_ext) instead";
}

}  // namespace

bool IsIntegerKeyType(const std::string& columnType) {
  // The mode takes int and integer (signed or not); other integer widths go the GUID-ext way.
  return AsciiLowerCase(columnType).starts_with("int");
}

std::vector<std::string> CheckWarehouseDdl(AdminDatabase& db, const WarehouseTable& t) {
  db.Execute("USE `datacenter`");
  // A leftover of the same name in this session would make the CREATE fail or, with IF NOT EXISTS,
  // leave the old columns to be read.
  db.Execute("DROP TEMPORARY TABLE IF EXISTS " + QuoteIdentifier(t.name));
  try {
    db.Execute(AsTemporary(t.createStatement));
  } catch (const std::exception& e) {
    throw std::invalid_argument("The DDL of " + t.name + " fails: " + e.what());
  }
  std::vector<Column> columns;
  // The table is dropped on both paths, because while it exists it hides a permanent table of that
  // name in `datacenter` from this session.
  try {
    columns = TemporaryColumns(db, t.name);
  } catch (...) {
    db.Execute("DROP TEMPORARY TABLE IF EXISTS " + QuoteIdentifier(t.name));
    throw;
  }
  db.Execute("DROP TEMPORARY TABLE IF EXISTS " + QuoteIdentifier(t.name));

  if (t.mode == 3 && !t.param2.empty() && !HasColumn(columns, t.param2))
    throw std::invalid_argument("Mode 3 takes --param2, the date column; the DDL of " + t.name +
                                " has no column \"" + t.param2 + "\"");
  std::vector<std::string> warnings;
  if (t.mode == 3 && t.param2.empty())
    warnings.push_back(
        "mode 3 (by date) is given no --param2: the agent needs the date column to "
        "synchronize " +
        t.name);
  if (t.mode == 2) {
    std::string w = IntegerKeyWarning(t, columns);
    if (!w.empty()) warnings.push_back(std::move(w));
  }
  return warnings;
}

}  // namespace tarko::datacenter
