// Values the table engine reads from answers and puts into statements and status lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/packet/data_packet.h"

namespace tarko::sync {

// The answer of a read that must have one; throws "No data packet returned" when there is none:
// taken as "no rows", it would delete or send on a guess.
const packet::DataPacket& RequiredPacket(const std::optional<packet::DataPacket>& p);
// One column of every row as text; none when the answer has no such column.
std::vector<std::string> ColumnTexts(const packet::DataPacket& p, size_t column);

// An answer's value as a whole number: NULL reads as 0; a value that is not a whole number
// throws std::invalid_argument. Defined with the value literals (sql_value_literal.cpp).
int64_t ValueToInt64(const packet::Value& v);
// Like ValueToInt64 (NULL reads as 0), but `fallback` where that would throw.
int64_t ValueToInt64Or(const packet::Value& v, int64_t fallback);
// A whole-number text (blanks around allowed); anything else throws std::invalid_argument
// ("'x' is not a valid integer value").
int64_t TextToInt64(const std::string& text);
// The zero date-time, 1899-12-30 00:00 (what an empty date reads as).
packet::Timestamp ZeroTimestamp();
// A date or date-time answer as a timestamp; the zero date-time for NULL or anything else.
packet::Timestamp ValueToTimestamp(const packet::Value& v);
// The zero date-time, or no time at all (ms 0).
bool IsZeroTimestamp(const packet::Timestamp& t);

// The machine's local clock now, and today's date at midnight.
packet::Timestamp LocalNow();
packet::Timestamp LocalToday();
// "yyyy-mm-dd".
std::string SqlDateText(const packet::Timestamp& t);

// A count with "," thousands grouping and no decimals ("1,234").
std::string FormatCount(int64_t n);
// A percentage with "," thousands grouping and three decimals ("1,234.500").
std::string FormatPercent(double percent);

// Letters, digits, '_' and '$' only (at most 64): a name that can stand in a statement bare.
bool IsPlainSqlName(std::string_view name);
// Throws std::invalid_argument naming `what` unless IsPlainSqlName(name).
void RequirePlainSqlName(std::string_view name, std::string_view what);
// A string literal for statements in the engine's double-quote convention: "value" when the
// value holds no quote, backslash or control byte, else a tis620 hex literal that means the same
// bytes. Either form passes the local double-quote rule unchanged.
std::string SqlTextLiteral(std::string_view value);
// The pattern of "like" that matches exactly `name` ('\', '_' and '%' escaped).
std::string SqlLikeExact(std::string_view name);

}  // namespace tarko::sync
