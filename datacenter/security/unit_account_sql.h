// Statements that create, limit, grant and lock the MySQL account of one unit. The grants cover
// the unit's own warehouse database and, on the shared databases, exactly what its agent reads
// and writes; the shared tables' triggers then keep its writes to its own rows.
#pragma once

#include <string>
#include <vector>

namespace tarko::datacenter {

struct UnitAccountSpec {
  std::string code;
  std::string host;      // host part of the account
  std::string password;  // derived from the unit's secret
  int maxConnections = 20;
  int statementTimeSeconds = 600;
};

// Account (re)created with its password and limits, then its grants.
std::vector<std::string> UnitAccountStatements(const UnitAccountSpec& spec);
// The account's password and limits set again (the account must exist; its lock is untouched).
std::string UnitPasswordStatement(const UnitAccountSpec& spec);
std::vector<std::string> UnitGrantStatements(const std::string& code, const std::string& host);
std::vector<std::string> LockUnitAccountStatements(const std::string& code,
                                                   const std::string& host);

}  // namespace tarko::datacenter
