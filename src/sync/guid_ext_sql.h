// The statements that set the surrogate column wdx_guid_ext: the GUID's 32 hexadecimal digits
// read as one unsigned 128-bit number, written in decimal, computed by the local server.
#pragma once

#include <string>
#include <string_view>

namespace tarko::sync {

inline constexpr const char* kGuidExtColumn = "wdx_guid_ext";

// "update «table» set wdx_guid_ext = «ext of guidColumn»«keep»" followed by `tail`; `keep` leaves
// the table's ON UPDATE columns as they were (kept_columns.h).
std::string GuidExtUpdateSql(const std::string& table, const std::string& guidColumn,
                             const std::string& tail, const std::string& keep);

// The tails: rows of one ext value, rows with an empty ext, rows with no ext, every row.
std::string GuidExtTailForValue(std::string_view ext);
inline constexpr const char* kGuidExtTailEmpty = " where `wdx_guid_ext` = \"\"";
inline constexpr const char* kGuidExtTailNull = " where `wdx_guid_ext` is null";
inline constexpr const char* kGuidExtTailAll = " ";

}  // namespace tarko::sync
