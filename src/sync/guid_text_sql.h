// Statements that give local rows their GUID text: "{" + the server's uuid() in upper case + "}".
// Names are quoted here; `keep` is the tail of the SET list that leaves the table's ON UPDATE
// columns as they were (kept_columns.h), empty for a table without any.
#pragma once

#include <string>

namespace tarko::sync {

// Rows without a GUID: NULL, or empty (blank under the column's collation).
std::string MissingGuidCondition(const std::string& guid);

// Gives every row that satisfies `where` (every row when it is empty) a new GUID, already braced
// and upper case. One statement on the rows it fills, where filling with bare uuid() text and
// bracing every 36-character value afterwards passes over the whole table.
std::string FillGuidsSql(const std::string& table, const std::string& guid,
                         const std::string& where, const std::string& keep);

// Counts the bare 36-character values (uuid() text without its braces). Answered from the GUID
// column's index, where bracing them reads and locks every row of the table even when none is
// bare.
std::string CountBareGuidsSql(const std::string& table, const std::string& guid);

// Braces the bare 36-character values in upper case.
std::string BraceBareGuidsSql(const std::string& table, const std::string& guid,
                              const std::string& keep);

}  // namespace tarko::sync
