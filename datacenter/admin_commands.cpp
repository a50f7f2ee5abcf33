/*
 * Carries out the administrative commands on units and warehouse tables, with a new administrative
 * connection for each command. The credential table decides which units are active: a row with no
 * revocation time is an active unit, and schema upgrades and new tables reach only those.
 * Enrolling and upgrading share the same preparation step, so a unit's database is built the same
 * way on both paths. The schema has to be initialised before the other commands, because they
 * query its tables.
 */
#include "admin_commands.h"

#include <iomanip>
#include <ostream>
#include <stdexcept>

#include "datacenter_schema.h"
#include "unit_account_sql.h"
#include "unit_names.h"
#include "unit_secret.h"

namespace tarko::datacenter {
namespace {

std::vector<std::string> ActiveUnits(AdminDatabase& db) {
  std::vector<std::string> codes;
  for (const auto& row : db.QueryText(
           "SELECT hospcode FROM `datacenter`.`dw_unit_credential` WHERE revoked_at IS NULL "
           "ORDER BY hospcode")) {
    // Codes become part of database names, so a row with a NULL or malformed code is skipped
    // rather than used to build SQL.
    if (row[0] && IsValidUnitCode(*row[0])) codes.push_back(*row[0]);
  }
  return codes;
}

}  // namespace

// This runs for new units and again for existing ones on each Init, so the statements behind it
// must tolerate tables that are already there.
void AdminCommands::PrepareUnit(AdminDatabase& db, const std::string& code) {
  const std::string unitDb = UnitDatabaseName(code);
  db.ExecuteAll(UnitStatusTableStatements(unitDb));
  for (const auto& table : LoadWarehouseTables(db)) CreateWarehouseTable(db, unitDb, table);
}

void AdminCommands::Init(std::ostream& out) {
  AdminDatabase db(settings_);
  // The shared schema comes first because ActiveUnits and PrepareUnit read from it.
  db.ExecuteAll(DatacenterSchemaStatements());
  out << "Datacenter schema is up to date\n";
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
  // If "h01" is enrolled, "H01" is refused, even when "h01" is revoked. The same spelling is
  // refused only while active; a revoked one passes through and is enrolled again.
  for (const auto& row : existing) {
    if (row[0] != code) {
      throw std::runtime_error("Unit " + row[0].value_or("") + " is already enrolled");
    }
    if (!row[1]) throw std::runtime_error("Unit " + code + " is already enrolled");
  }
  PrepareUnit(db, code);
  const std::string secret = NewUnitSecret();
  // The MySQL password is derived from the secret, so the account and the stored credential must
  // change together.
  UnitAccountSpec account{code, settings_.unitAccountHost, UnitAccountPassword(secret),
                          settings_.unitMaxConnections, settings_.statementTimeSeconds};
  db.ExecuteAll(UnitAccountStatements(account));
  // IGNORE leaves the row of an earlier enrolment as it is, including its enrolled_at.
  db.Execute(
      "INSERT IGNORE INTO `datacenter`.`dw_hospcode_allow` (hospcode, enrolled_at) "
      "VALUES (" +
      QuoteString(code) + ", NOW())");
  const StoredSecret stored = HashUnitSecret(secret);
  // The credential is written last: if an earlier step throws, the unit doesn't become active and
  // the command can be run again. For a returning unit the update replaces salt and hash and
  // clears revoked_at.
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
  // The definition is saved before any unit gets the table. If a unit fails midway, a later Init
  // creates the table for the remaining active units.
  SaveWarehouseTable(db, table);
  out << "Table " << table.name << " registered with mode " << table.mode << "\n";
  for (const auto& code : ActiveUnits(db)) {
    CreateWarehouseTable(db, UnitDatabaseName(code), table);
    out << "Table " << table.name << " is in " << UnitDatabaseName(code) << "\n";
  }
}

void AdminCommands::SetTableNarrowing(const std::string& name, int narrow, std::ostream& out) {
  AdminDatabase db(settings_);
  // The qualifier selects the free function; without it the name would resolve to this member.
  datacenter::SetTableNarrowing(db, name, narrow);
  out << "Table " << name << " narrows to " << narrow << " rows" << (narrow == 0 ? " (off)" : "")
      << "\n";
}

void AdminCommands::ListUnits(std::ostream& out) {
  AdminDatabase db(settings_);
  // The left join keeps units that have no activity row; their missing cells are printed as "-".
  const auto rows = db.QueryText(
      "SELECT c.hospcode, IF(c.revoked_at IS NULL, 'active', 'revoked'), a.etl_computer_name, "
      "a.last_etl_active, a.complete_percent, a.current_table_name FROM "
      "`datacenter`.`dw_unit_credential` c LEFT JOIN `datacenter`.`dw_hospcode_allow` a ON "
      "a.hospcode = c.hospcode ORDER BY c.hospcode");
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
  if (!found || *found == "0") throw std::runtime_error("Unit " + code + " is not enrolled");
  // A second revocation keeps the first time, yet still goes on to lock the account, so the
  // command can be repeated if locking failed.
  db.Execute("UPDATE `datacenter`.`dw_unit_credential` SET revoked_at = NOW() WHERE hospcode = " +
             QuoteString(code) + " AND revoked_at IS NULL");
  db.ExecuteAll(LockUnitAccountStatements(code, settings_.unitAccountHost));
  out << "Unit " << code << " revoked; its data stay in " << UnitDatabaseName(code) << "\n";
}

}  // namespace tarko::datacenter
