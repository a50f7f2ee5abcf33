/*
 * Runs the administrative tasks on the datacenter's databases, each over its own AdminDatabase
 * connection opened from settings_. The shared `datacenter` tables say which units are active and
 * which tables are registered, and Init, AddTable and RemoveTable carry that into the database of
 * each active unit. Revoked units are passed over there; they receive tables registered in the
 * meantime when AddUnit enrols them again, because it runs PrepareUnit too. Init has to run before
 * the other commands, since they work on the shared tables it creates.
 */
#include "datacenter/admin/admin_commands.h"

#include <iomanip>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "datacenter/admin/datacenter_schema.h"
#include "datacenter/admin/warehouse_ddl_check.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/core/unit_secret.h"
#include "datacenter/security/unit_account_sql.h"

namespace tarko::datacenter {
namespace {

std::vector<std::string> ActiveUnits(AdminDatabase& db) {
  std::vector<std::string> codes;
  for (const auto& row : db.QueryText(
           "SELECT hospcode FROM `datacenter`.`dw_unit_credential` WHERE revoked_at IS NULL "
           "ORDER BY hospcode")) {
    // A NULL or malformed code is skipped without a message, because the callers build a database
    // name from each code returned.
    if (row[0] && IsValidUnitCode(*row[0])) codes.push_back(*row[0]);
  }
  return codes;
}

}  // namespace

void AdminCommands::PrepareUnit(AdminDatabase& db, const std::string& code) {
  const std::string unitDb = UnitDatabaseName(code);
  // One of these statements creates the unit's database, so they must run before any warehouse
  // table is created in it.
  db.ExecuteAll(UnitStatusTableStatements(unitDb));
  for (const auto& table : LoadWarehouseTables(db)) CreateWarehouseTable(db, unitDb, table);
}

void AdminCommands::Init(std::ostream& out) {
  AdminDatabase db(settings_);
  // This comes first because ActiveUnits reads dw_unit_credential, which a new server gets from
  // these statements.
  db.ExecuteAll(DatacenterSchemaStatements());
  out << "Datacenter schema is up to date\n";
  // An exception stops the loop at that unit, and the next run starts again from the first one.
  // The line printed at the end of each pass shows how far a run came.
  for (const auto& code : ActiveUnits(db)) {
    PrepareUnit(db, code);
    db.ExecuteAll(UnitGrantStatements(code, settings_.unitAccountHost));
    out << "Unit " << code << " is up to date\n";
  }
}

std::string AdminCommands::AddUnit(const std::string& code, std::ostream& out) {
  RequireValidUnitCode(code);
  AdminDatabase db(settings_);
  // Codes that differ only in letter case would share rows of the shared tables.
  const auto existing = db.QueryText(
      "SELECT hospcode, revoked_at FROM `datacenter`.`dw_unit_credential` WHERE "
      "LOWER(hospcode) = LOWER(" +
      QuoteString(code) + ")");
  for (const auto& row : existing) {
    // The query ignores letter case and this comparison does not: with "ab1" enrolled, adding
    // "AB1" finds that row and is refused here, even when "ab1" is revoked.
    if (row[0] != code) {
      throw std::runtime_error("Unit " + row[0].value_or("") + " is already enrolled");
    }
    // A row gets past both checks when it has exactly this code and a revocation time, which is
    // the case of enrolling a revoked unit again.
    if (!row[1]) throw std::runtime_error("Unit " + code + " is already enrolled");
  }
  PrepareUnit(db, code);
  const std::string secret = NewUnitSecret();
  UnitAccountSpec account{code, settings_.unitAccountHost, UnitAccountPassword(secret),
                          settings_.unitMaxConnections, settings_.statementTimeSeconds};
  db.ExecuteAll(UnitAccountStatements(account));
  // IGNORE keeps the row of a unit that was enrolled before, with its first enrolled_at and its
  // last activity.
  db.Execute(
      "INSERT IGNORE INTO `datacenter`.`dw_hospcode_allow` (hospcode, enrolled_at) "
      "VALUES (" +
      QuoteString(code) + ", NOW())");
  // The credential row gets a salt and a hash, so the secret cannot be read back from it; the
  // return value is how the caller learns it.
  const StoredSecret stored = HashUnitSecret(secret);
  // The credential is the last write. If an earlier step throws, the unit has no active credential
  // and the check above does not refuse a second run. For a revoked unit the primary key turns the
  // insert into an update, which replaces the hash and clears revoked_at.
  db.Execute(
      "INSERT INTO `datacenter`.`dw_unit_credential` (hospcode, secret_salt, secret_hash, "
      "created_at, revoked_at) VALUES (" +
      QuoteString(code) + ", " + QuoteString(stored.salt) + ", " + QuoteString(stored.hash) +
      ", NOW(), NULL) ON DUPLICATE KEY UPDATE secret_salt = VALUES(secret_salt), secret_hash = "
      "VALUES(secret_hash), created_at = NOW(), revoked_at = NULL");
  out << "Unit " << code << " enrolled with database " << UnitDatabaseName(code) << "\n";
  return secret;
}

void AdminCommands::AddTable(const WarehouseTable& table, std::ostream& out) {
  table.Validate();
  AdminDatabase db(settings_);
  const std::vector<std::string> warnings = CheckWarehouseDdl(db, table);
  // DDL commits by itself, so a failure is undone by hand: the earlier registration comes back
  // (or none), and the tables this run created go (they are new, so they hold nothing).
  const std::optional<WarehouseTable> previous = FindWarehouseTable(db, table.name);
  // This and the lookup above must come before SaveWarehouseTable, which changes what they would
  // find.
  const bool wasListed = IsListedTable(db, table.name);
  std::vector<std::string> created;
  // The messages are held back until every unit is done, so the output does not report a
  // registration that UndoAddTable has taken back.
  std::vector<std::string> lines;
  try {
    SaveWarehouseTable(db, table);
    lines.push_back("Table " + table.name + " registered with mode " + std::to_string(table.mode));
    for (const auto& code : ActiveUnits(db)) {
      const std::string unitDb = UnitDatabaseName(code);
      const bool existed = TableExists(db, unitDb, table.name);
      // Recorded before the creation, so that a creation that fails is undone too. With three
      // units, where the second already has the table and the third fails, the list holds the
      // first and the third; the second unit's copy is not dropped.
      if (!existed) created.push_back(unitDb);
      CreateWarehouseTable(db, unitDb, table);
      lines.push_back("Table " + table.name + " is in " + unitDb);
    }
  } catch (...) {
    UndoAddTable(db, table.name, previous, wasListed, created);
    // Rethrows the error that started the undo, since UndoAddTable keeps its own standard
    // exceptions to itself.
    throw;
  }
  for (const auto& w : warnings) out << "Warning: " << w << "\n";
  for (const auto& line : lines) out << line << "\n";
}

void AdminCommands::UndoAddTable(AdminDatabase& db, const std::string& name,
                                 const std::optional<WarehouseTable>& previous, bool wasListed,
                                 const std::vector<std::string>& created) {
  try {
    for (const auto& unitDb : created)
      db.Execute("DROP TABLE IF EXISTS " + QuoteIdentifier(unitDb) + "." + QuoteIdentifier(name));
    // A name that was listed, but for which no full registration was found, matches neither
    // branch, so its registration is not deleted.
    if (previous) {
      SaveWarehouseTable(db, *previous);
    } else if (!wasListed) {
      DeleteWarehouseTable(db, name);
    }
  } catch (const std::exception&) {
    // The first error is the one to report; remove-table clears what is left.
  }
}

void AdminCommands::RemoveTable(const std::string& name, bool dropData, std::ostream& out) {
  if (!IsPlainIdentifier(name))
    throw std::invalid_argument("Table name \"" + name + "\": use letters, digits and _");
  AdminDatabase db(settings_);
  const auto ddl = db.QueryValue(
      "SELECT COUNT(*) FROM `datacenter`.`dw_table_warehouse_ddl` WHERE dw_table_sync_name = " +
      QuoteString(name));
  // The name is refused when both the list and the DDL table lack it. A trace in either one is
  // enough, so a half-registered table can still be removed.
  if (!IsListedTable(db, name) && (!ddl || *ddl == "0"))
    throw std::invalid_argument("Table " + name + " is not registered");
  DeleteWarehouseTable(db, name);
  out << "Table " << name << " is no longer synchronized\n";
  for (const auto& code : ActiveUnits(db)) {
    const std::string unitDb = UnitDatabaseName(code);
    // Cleared before the existence test below, so that a unit without a copy of the table loses
    // its status rows too.
    for (const char* bookkeeping : {"etl_table_status", "etl_table_resume_list"})
      db.Execute("DELETE FROM " + QuoteIdentifier(unitDb) + "." + QuoteIdentifier(bookkeeping) +
                 " WHERE table_name = " + QuoteString(name));
    if (!TableExists(db, unitDb, name)) continue;
    const std::string qualified = QuoteIdentifier(unitDb) + "." + QuoteIdentifier(name);
    // EXISTS can stop at the first row, where a count would have to go through the whole table.
    // The answer comes back as the text "0" or "1".
    const auto holdsRows = db.QueryValue("SELECT EXISTS (SELECT 1 FROM " + qualified + ")");
    if (dropData || !holdsRows || *holdsRows == "0") {
      db.Execute("DROP TABLE " + qualified);
      out << "Table " << unitDb << "." << name << " dropped\n";
    } else {
      out << "Table " << unitDb << "." << name
          << " holds the unit's rows and stays (--drop-data drops it)\n";
    }
  }
}

void AdminCommands::SetTableNarrowing(const std::string& name, int narrow, std::ostream& out) {
  AdminDatabase db(settings_);
  // The namespace is needed because the member of the same name hides the free function inside
  // this class.
  datacenter::SetTableNarrowing(db, name, narrow);
  out << "Table " << name << " narrows to " << narrow << " rows" << (narrow == 0 ? " (off)" : "")
      << "\n";
}

void AdminCommands::ListUnits(std::ostream& out) {
  AdminDatabase db(settings_);
  // The credential table leads the join, so a unit without a dw_hospcode_allow row is still
  // listed, with "-" in its last four columns.
  const auto rows = db.QueryText(
      "SELECT c.hospcode, IF(c.revoked_at IS NULL, 'active', 'revoked'), a.etl_computer_name, "
      "a.last_etl_active, a.complete_percent, a.current_table_name FROM "
      "`datacenter`.`dw_unit_credential` c LEFT JOIN `datacenter`.`dw_hospcode_allow` a ON "
      "a.hospcode = c.hospcode ORDER BY c.hospcode");
  // The columns start at offsets 0, 12, 21, 38, 59 and 69. A width is a minimum that applies to
  // the next item alone, so a computer name of more than 17 characters is not cut but shifts the
  // rest of its line.
  out << std::left << std::setw(12) << "HOSPCODE" << std::setw(9) << "STATE" << std::setw(17)
      << "COMPUTER" << std::setw(21) << "LAST ACTIVITY" << std::setw(10) << "COMPLETE"
      << "CURRENT TABLE\n";
  for (const auto& r : rows) {
    auto text = [&](size_t i) { return r[i].value_or("-"); };
    out << std::left << std::setw(12) << text(0) << std::setw(9) << text(1) << std::setw(17)
        << text(2) << std::setw(21) << text(3) << std::setw(10) << text(4) << text(5) << "\n";
  }
}

void AdminCommands::RevokeUnit(const std::string& code, std::ostream& out) {
  RequireValidUnitCode(code);
  AdminDatabase db(settings_);
  const auto found =
      db.QueryValue("SELECT COUNT(*) FROM `datacenter`.`dw_unit_credential` WHERE hospcode = " +
                    QuoteString(code));
  // Checking for the row, not for a changed row, lets the command be repeated: a revoked unit
  // passes, keeps its first revoked_at, and has its account lock statements run again.
  if (!found || *found == "0") throw std::runtime_error("Unit " + code + " is not enrolled");
  db.Execute("UPDATE `datacenter`.`dw_unit_credential` SET revoked_at = NOW() WHERE hospcode = " +
             QuoteString(code) + " AND revoked_at IS NULL");
  db.ExecuteAll(LockUnitAccountStatements(code, settings_.unitAccountHost));
  out << "Unit " << code << " revoked; its data stay in " << UnitDatabaseName(code) << "\n";
}

}  // namespace tarko::datacenter
