#include "sync/hospital_tables.h"

#include <algorithm>

#include "common/ascii_text.h"

namespace tarko::sync {
namespace {

constexpr const char* kHospitalTables[] = {"opdconfig", "sys_var", "hospcode"};

}  // namespace

std::string PresentHospitalTablesSql() {
  return "select lower(table_name) from information_schema.tables where table_schema = "
         "database() and lower(table_name) in ('opdconfig', 'sys_var', 'hospcode')";
}

std::vector<std::string> MissingHospitalTables(const std::vector<std::string>& present) {
  std::vector<std::string> missing;
  for (const char* table : kHospitalTables) {
    const bool found = std::any_of(present.begin(), present.end(),
                                   [&](const std::string& p) { return EqualsNoCase(p, table); });
    if (!found) missing.emplace_back(table);
  }
  return missing;
}

std::string MissingHospitalTablesError(const std::string& database,
                                       const std::vector<std::string>& missing) {
  std::string names;
  for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
  return "Local database " + database + " has no table" + (missing.size() > 1 ? "s " : " ") +
         names +
         ": the agent needs the hospital program's tables opdconfig, sys_var and hospcode "
         "(is DB_NAME or MYSQL_DATABASE the hospital's database?)";
}

}  // namespace tarko::sync
