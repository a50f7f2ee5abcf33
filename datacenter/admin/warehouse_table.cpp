/*
 * Checks table registrations, stores them in `datacenter`, and builds the warehouse copies in the
 * unit databases. A registration is split over two tables joined by name: dw_table_sync_list holds
 * the mode and its parameters, dw_table_warehouse_ddl the CREATE statement. Validate touches no
 * server and has to pass before a new registration is saved, since the save functions check
 * nothing themselves. CreateWarehouseTable then runs the stored statement per unit and can be
 * repeated on a table that already exists.
 */
#include "datacenter/admin/warehouse_table.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <stdexcept>

#include "common/ascii_text.h"
#include "datacenter/core/unit_names.h"

namespace tarko::datacenter {
namespace {

bool StartsWithCreateTable(const std::string& sql) {
  static const std::regex pattern(R"(^\s*create\s+table\s)", std::regex::icase);
  return std::regex_search(sql, pattern);
}

// The tables every unit database holds for the agent's own bookkeeping.
constexpr const char* kUnitOwnTables[] = {"etl_table_status", "etl_table_resume_list",
                                          "dw_delta_receipt"};

bool IsCalendarDate(const std::string& text) {
  static const std::regex date(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m;
  if (!std::regex_match(text, m, date)) return false;
  const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  // The month is checked before it indexes kDays. For 2023-02-29 the limit is 28 + 0, so the date
  // is refused; for 2024-02-29 it is 28 + 1, so it passes.
  if (year < 1000 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The name the statement creates, when it is a bare name ("" for db.table or no name at all).
std::string CreatedTableName(const std::string& sql) {
  // Group 3 is a name in backticks, group 4 a bare one. The name must be followed by an opening
  // parenthesis, so `db.opd (` finds no match at the dot, and neither does CREATE TABLE a LIKE b.
  static const std::regex head(
      R"(^\s*create\s+table\s+(if\s+not\s+exists\s+)?(`([A-Za-z0-9_]+)`|([A-Za-z0-9_]+))\s*\()",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_search(sql, m, head)) return {};
  return m[3].matched ? m[3].str() : m[4].str();
}

}  // namespace

bool TableExists(AdminDatabase& db, const std::string& database, const std::string& table) {
  const auto count =
      db.QueryValue("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = " +
                    QuoteString(database) + " AND table_name = " + QuoteString(table));
  return count && *count != "0";
}

bool IsPlainIdentifier(const std::string& text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  // The unsigned char parameter matters: std::isalnum is undefined for negative values, which
  // bytes above 127 can be as plain char.
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

void WarehouseTable::Validate() const {
  if (!IsPlainIdentifier(name)) {
    throw std::invalid_argument("Table name \"" + name + "\": use letters, digits and _");
  }
  for (const auto* p : {&param1, &param2, &param3}) {
    if (!p->empty() && !IsPlainIdentifier(*p)) {
      throw std::invalid_argument("Parameter \"" + *p + "\": use letters, digits and _");
    }
  }
  // CreateWarehouseTable skips the CREATE for a table that exists, so such a name would put the
  // code columns into the agent's bookkeeping table.
  for (const char* own : kUnitOwnTables) {
    if (EqualsNoCase(name, own))
      throw std::invalid_argument("Table name \"" + name + "\" is one of the unit database's own");
  }
  if (mode < 1 || mode > 5) {
    throw std::invalid_argument("Mode " + std::to_string(mode) + ": use 1 to 5");
  }
  if (order < 0) throw std::invalid_argument("Order must be 0 or more");
  if (!minDate.empty() && !IsCalendarDate(minDate)) {
    throw std::invalid_argument("Minimum date \"" + minDate + "\": use yyyy-mm-dd");
  }
  if (narrow < 0) throw std::invalid_argument("Narrowing limit must be 0 or more");
  if (!StartsWithCreateTable(createStatement)) {
    throw std::invalid_argument("The DDL of " + name + " must be one CREATE TABLE statement");
  }
  // CreateWarehouseTable looks for the result under `name` in the unit database, so a statement
  // that creates another name, or one qualified with a database, is refused here. Letter case may
  // differ.
  const std::string created = CreatedTableName(createStatement);
  if (!EqualsNoCase(created, name)) {
    throw std::invalid_argument("The DDL of " + name + " must create the bare table " + name +
                                (created.empty() ? std::string() : ", not " + created));
  }
}

std::vector<std::string> WarehouseTable::HospitalCodeColumns() const {
  std::vector<std::string> columns = {"hospcode"};
  // Mode 3 keeps its code column in param3, mode 4 in param2. With mode 4 and param2 "hcode" the
  // result is {"hospcode", "hcode"}; in other modes it is {"hospcode"}. The expression yields a
  // temporary string, which the reference keeps alive to the end of the method.
  const std::string& own = mode == 3 ? param3 : mode == 4 ? param2 : std::string();
  if (!own.empty() && own != "hospcode") columns.push_back(own);
  return columns;
}

void SaveWarehouseTable(AdminDatabase& db, const WarehouseTable& t) {
  // An empty date is stored as NULL, and LoadWarehouseTables turns NULL back into an empty string,
  // so the value survives a save and load.
  const std::string minDate = t.minDate.empty() ? "NULL" : QuoteString(t.minDate);
  db.Execute(
      "INSERT INTO `datacenter`.`dw_table_sync_list` (dw_table_sync_name, order_number, "
      "dw_table_sync_mode_id, param1, param2, param3, min_date, narrow_max_rows) VALUES (" +
      QuoteString(t.name) + ", " + std::to_string(t.order) + ", " + std::to_string(t.mode) + ", " +
      QuoteString(t.param1) + ", " + QuoteString(t.param2) + ", " + QuoteString(t.param3) + ", " +
      minDate + ", " + std::to_string(t.narrow) +
      ") ON DUPLICATE KEY UPDATE order_number = VALUES(order_number), dw_table_sync_mode_id = "
      "VALUES(dw_table_sync_mode_id), param1 = VALUES(param1), param2 = VALUES(param2), "
      "param3 = VALUES(param3), min_date = VALUES(min_date), "
      "narrow_max_rows = VALUES(narrow_max_rows)");
  db.Execute(
      "INSERT INTO `datacenter`.`dw_table_warehouse_ddl` (dw_table_sync_name, "
      "create_statement, registered_at) VALUES (" +
      QuoteString(t.name) + ", " + QuoteString(t.createStatement) +
      ", NOW()) ON DUPLICATE KEY UPDATE create_statement = VALUES(create_statement), "
      "registered_at = NOW()");
}

// The inner join leaves out a list row that has no DDL row, though IsListedTable still counts it.
// The indexes below follow the order of the SELECT list, so a new column must be added in both
// places.
std::vector<WarehouseTable> LoadWarehouseTables(AdminDatabase& db) {
  std::vector<WarehouseTable> tables;
  const auto rows = db.QueryText(
      "SELECT l.dw_table_sync_name, d.create_statement, l.dw_table_sync_mode_id, l.param1, "
      "l.param2, l.param3, l.order_number, l.min_date, l.narrow_max_rows "
      "FROM `datacenter`.`dw_table_sync_list` l "
      "JOIN `datacenter`.`dw_table_warehouse_ddl` d USING (dw_table_sync_name) "
      "ORDER BY l.order_number, l.dw_table_sync_name");
  for (const auto& r : rows) {
    WarehouseTable t;
    t.name = r[0].value_or("");
    t.createStatement = r[1].value_or("");
    // NULL reads as 0, a mode that Validate refuses; text that is no number makes std::stoi throw.
    t.mode = std::stoi(r[2].value_or("0"));
    t.param1 = r[3].value_or("");
    t.param2 = r[4].value_or("");
    t.param3 = r[5].value_or("");
    t.order = std::stoi(r[6].value_or("0"));
    t.minDate = r[7].value_or("");
    t.narrow = std::stoi(r[8].value_or("0"));
    tables.push_back(std::move(t));
  }
  return tables;
}

std::optional<WarehouseTable> FindWarehouseTable(AdminDatabase& db, const std::string& name) {
  // Names are compared here byte by byte, so a different letter case finds nothing. The loaded
  // vector lives until the loop ends, so its element can be moved out.
  for (auto& t : LoadWarehouseTables(db))
    if (t.name == name) return std::move(t);
  return std::nullopt;
}

bool IsListedTable(AdminDatabase& db, const std::string& name) {
  const auto found = db.QueryValue(
      "SELECT COUNT(*) FROM `datacenter`.`dw_table_sync_list` WHERE dw_table_sync_name = " +
      QuoteString(name));
  return found && *found != "0";
}

void DeleteWarehouseTable(AdminDatabase& db, const std::string& name) {
  // The list row goes first: if the second DELETE fails, the DDL row left behind is not loaded,
  // because the join needs both.
  db.Execute("DELETE FROM `datacenter`.`dw_table_sync_list` WHERE dw_table_sync_name = " +
             QuoteString(name));
  db.Execute("DELETE FROM `datacenter`.`dw_table_warehouse_ddl` WHERE dw_table_sync_name = " +
             QuoteString(name));
}

void SetTableNarrowing(AdminDatabase& db, const std::string& name, int narrow) {
  if (narrow < 0) throw std::invalid_argument("Narrowing limit must be 0 or more");
  // An UPDATE that matches no row is not an error to the server, so an unknown name has to be
  // found by counting first.
  const auto found = db.QueryValue(
      "SELECT COUNT(*) FROM `datacenter`.`dw_table_sync_list` WHERE dw_table_sync_name = " +
      QuoteString(name));
  if (!found || *found == "0") throw std::invalid_argument("Table " + name + " is not registered");
  db.Execute("UPDATE `datacenter`.`dw_table_sync_list` SET narrow_max_rows = " +
             std::to_string(narrow) + " WHERE dw_table_sync_name = " + QuoteString(name));
}

void CreateWarehouseTable(AdminDatabase& db, const std::string& unitDatabase,
                          const WarehouseTable& table) {
  // An existing table is not compared with the DDL: a changed statement does not reach it, only
  // the engine and code column steps below do.
  if (!TableExists(db, unitDatabase, table.name)) {
    // The DDL names a bare table, so the current database decides where it lands. The session
    // stays in the unit database afterwards.
    db.Execute("USE " + QuoteIdentifier(unitDatabase));
    // A server that enforces InnoDB (a Galera cluster replicates nothing else) substitutes it
    // for the DDL's engine instead of refusing the statement.
    db.Execute("SET @tarko_sql_mode = @@SESSION.sql_mode");
    // The old mode is kept in a session variable and put back on success and on failure alike,
    // since the same connection goes on to serve other statements.
    db.Execute("SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_ENGINE_SUBSTITUTION', '')");
    try {
      db.Execute(table.createStatement);
    } catch (...) {
      db.Execute("SET SESSION sql_mode = @tarko_sql_mode");
      throw;
    }
    db.Execute("SET SESSION sql_mode = @tarko_sql_mode");
    // A statement that ran without error is no proof that the table stands under this name, and
    // the ALTERs below depend on it.
    if (!TableExists(db, unitDatabase, table.name)) {
      throw std::runtime_error("The DDL of " + table.name + " did not create table " +
                               unitDatabase + "." + table.name);
    }
  }
  const std::string qualified = QuoteIdentifier(unitDatabase) + "." + QuoteIdentifier(table.name);
  // Warehouse copies are InnoDB whatever their DDL names: transactional deltas, and the only
  // engine a Galera cluster replicates.
  const auto engine =
      db.QueryValue("SELECT ENGINE FROM information_schema.tables WHERE table_schema = " +
                    QuoteString(unitDatabase) + " AND table_name = " + QuoteString(table.name));
  // Tested first because changing the engine rebuilds the table, which would be wasted work on
  // each repeated run.
  if (engine && *engine != "InnoDB") db.Execute("ALTER TABLE " + qualified + " ENGINE=InnoDB");
  for (const auto& column : table.HospitalCodeColumns()) {
    // IF NOT EXISTS makes a repeated run harmless, and a column that the DDL already defines keeps
    // its own type. NULL is allowed so that rows already present need no code.
    db.Execute("ALTER TABLE " + qualified + " ADD COLUMN IF NOT EXISTS " + QuoteIdentifier(column) +
               " VARCHAR(10) NULL");
  }
}

}  // namespace tarko::datacenter
