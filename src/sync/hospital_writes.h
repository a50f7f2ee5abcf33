// The agent's own writes to the hospital's tables (its GUID column and index, the GUID values,
// the surrogate key wdx_guid_ext). They change nothing else: an update also sets the table's ON
// UPDATE columns to themselves, so the rows' own "last changed" times stay as the hospital left
// them. Every write that changed rows is counted in a status line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarko::sync {

// The local table's columns the server sets on every update of a row (EXTRA "on update ...";
// MySQL 8 writes "DEFAULT_GENERATED on update ..."): column_name, in column order.
std::string OnUpdateColumnsSql(const std::string& database, const std::string& table);

// ", `c` = `c`" for each column: the tail of an UPDATE's SET list that leaves them as they are
// (a column assigned in the statement is not changed by the server). Empty without columns.
std::string KeepAssignments(const std::vector<std::string>& columns);

// The status line of a write: "«verb» «rows» «what» of «table»".
std::string HospitalWriteLine(const std::string& verb, uint64_t rows, const std::string& what,
                              const std::string& table);

}  // namespace tarko::sync
