// The hospital program's tables the agent cannot work without (opdconfig: the unit's code,
// sys_var: the gateway settings, hospcode: the unit's name and type). A database without them is
// usually the wrong database, so it is named as that rather than failing later on something else.
#pragma once

#include <string>
#include <vector>

namespace tarko::sync {

// Those of the three tables the current database holds: one row each, the name in lower case.
std::string PresentHospitalTablesSql();

// The three that are not among `present` (names in any letter case), in a fixed order.
std::vector<std::string> MissingHospitalTables(const std::vector<std::string>& present);

// "Local database «database» has no table hospcode: ..." naming every missing table.
std::string MissingHospitalTablesError(const std::string& database,
                                       const std::vector<std::string>& missing);

}  // namespace tarko::sync
