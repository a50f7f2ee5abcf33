/*
 * Builds SQL text and runs nothing itself. The public functions check the unit code first, then
 * name the account through one helper, so the create, password, grant and lock statements address
 * the same account when given the same code and host. The full set must run in its order, because
 * the grants need the account to exist.
 */
#include "datacenter/security/unit_account_sql.h"

#include "datacenter/core/unit_names.h"

namespace tarko::datacenter {
namespace {

// MySQL identifies an account by user and host together, so another host here would mean another
// account.
std::string Account(const std::string& code, const std::string& host) {
  return QuoteString(UnitAccountName(code)) + "@" + QuoteString(host);
}

// Both texts go into the GRANT unchanged, so they must be complete SQL with their quoting; for a
// routine, `object` includes the word FUNCTION.
struct SharedGrant {
  const char* privileges;
  const char* object;
};

// What an agent does on the shared databases: reads the configuration, claims and reports on
// its allow row (only the columns it writes), appends logs, keeps its status rows.
const std::vector<SharedGrant>& SharedGrants() {
  static const std::vector<SharedGrant> grants = {
      {"SELECT", "`datacenter`.`dw_table_sync_list`"},
      {"SELECT", "`datacenter`.`wdxguid_map`"},
      {"SELECT", "`datacenter`.`dw_announce`"},
      {"SELECT, UPDATE (etl_computer_name, last_etl_active, current_table_name, "
       "complete_percent)",
       "`datacenter`.`dw_hospcode_allow`"},
      {"SELECT, INSERT, UPDATE", "`datacenter`.`online_etl`"},
      {"SELECT, INSERT", "`datacenter`.`etl_send_log`"},
      {"SELECT, INSERT", "`datacenter`.`etl_table_send_log`"},
      {"SELECT, INSERT, UPDATE", "`tarko_office`.`tarko_datacenter_online_etl`"},
      {"SELECT, INSERT, UPDATE", "`tarko_office`.`tarko_application_status`"},
      {"SELECT", "`tarko_office`.`tarko_application_version`"},
      {"EXECUTE", "FUNCTION `datacenter`.`get_serialnumber`"},
      {"EXECUTE", "FUNCTION `tarko_office`.`get_serialnumber`"},
  };
  return grants;
}

}  // namespace

std::vector<std::string> UnitAccountStatements(const UnitAccountSpec& spec) {
  RequireValidUnitCode(spec.code);
  const std::string account = Account(spec.code, spec.host);
  // Stands after IDENTIFIED BY and before any ACCOUNT clause, as the syntax requires. The spec's
  // defaults give MAX_USER_CONNECTIONS 20 and MAX_STATEMENT_TIME 600, the latter in seconds.
  const std::string limits = " WITH MAX_USER_CONNECTIONS " + std::to_string(spec.maxConnections) +
                             " MAX_STATEMENT_TIME " + std::to_string(spec.statementTimeSeconds);
  // CREATE USER IF NOT EXISTS leaves an existing account as it is, so the ALTER USER is what gives
  // it the new password and limits and lifts an earlier lock.
  std::vector<std::string> out = {
      "CREATE USER IF NOT EXISTS " + account + " IDENTIFIED BY " + QuoteString(spec.password) +
          limits,
      "ALTER USER " + account + " IDENTIFIED BY " + QuoteString(spec.password) + limits +
          " ACCOUNT UNLOCK",
  };
  for (auto& s : UnitGrantStatements(spec.code, spec.host)) out.push_back(std::move(s));
  return out;
}

std::string UnitPasswordStatement(const UnitAccountSpec& spec) {
  RequireValidUnitCode(spec.code);
  return "ALTER USER " + Account(spec.code, spec.host) + " IDENTIFIED BY " +
         QuoteString(spec.password) + " WITH MAX_USER_CONNECTIONS " +
         std::to_string(spec.maxConnections) + " MAX_STATEMENT_TIME " +
         std::to_string(spec.statementTimeSeconds);
}

std::vector<std::string> UnitGrantStatements(const std::string& code, const std::string& host) {
  RequireValidUnitCode(code);
  const std::string account = Account(code, host);
  // A database name in a GRANT is a pattern in which _ and % are wildcards, hence its own quoting
  // function.
  std::vector<std::string> out = {
      "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX ON " +
          QuoteGrantDatabase(UnitDatabaseName(code)) + ".* TO " + account,
  };
  for (const auto& g : SharedGrants()) {
    out.push_back(std::string("GRANT ") + g.privileges + " ON " + g.object + " TO " + account);
  }
  return out;
}

std::vector<std::string> LockUnitAccountStatements(const std::string& code,
                                                   const std::string& host) {
  RequireValidUnitCode(code);
  // IF EXISTS keeps a missing account from being an error. Password and grants stay in place under
  // the lock.
  return {"ALTER USER IF EXISTS " + Account(code, host) + " ACCOUNT LOCK"};
}

}  // namespace tarko::datacenter
