// Statements of the by-date mode and its date-slice threads. Table and column names come from
// the table list and are quoted here; values read from data (days, keys, the hospital code)
// arrive here already written as literals (key_list.h, day_batches.h).
#pragma once

#include <string>

namespace tarko::sync::by_date {

// One signature and row count per day: columns «date», sig and cc, ordered by day. Local days
// start at `minDay` ("yyyy-mm-dd"); the warehouse's are all its days.
std::string LocalDaysSql(const std::string& table, const std::string& dateColumn,
                         const std::string& fields, const std::string& minDay);
std::string WarehouseDaysSql(const std::string& table, const std::string& dateColumn,
                             const std::string& fields);

// "select «key»,«guid» from «table» where «where»" / "select «key» from ...".
std::string KeyAndGuidSql(const std::string& table, const std::string& key, const std::string& guid,
                          const std::string& where);
std::string KeysSql(const std::string& table, const std::string& key, const std::string& where);

// "«date» in («days»)".
std::string InDays(const std::string& dateColumn, const std::string& dayList);
// The rows of the NULL day: "«date» is null ".
std::string NoDay(const std::string& dateColumn);
// Days from `minDay` on, without the NULL day.
std::string NotNullFrom(const std::string& dateColumn, const std::string& minDay);
// Days from `minDay` on, and the NULL day: what the mode keeps in the warehouse.
std::string FromOrNoDay(const std::string& dateColumn, const std::string& minDay);

}  // namespace tarko::sync::by_date
