/*
 * Builds the select texts with which the by-date mode compares days and fetches keys; it runs no
 * query itself. Local and warehouse days share DaysSql and differ only in their condition, so both
 * sides are grouped and signed by the same form of statement. The condition builders return bare
 * predicates that fit the `where` argument of the key statements.
 */
#include "sync/by_date_sql.h"

#include "dataaccess/mysql/sql_text.h"
#include "sync/signature_sql.h"

namespace tarko::sync::by_date {
namespace {

using dataaccess::QuoteIdentifier;

// `fields` and `condition` go in as given; only the table and the date column are quoted here.
std::string DaysSql(const std::string& table, const std::string& dateColumn,
                    const std::string& fields, const std::string& condition) {
  GroupedSignatureSpec spec;
  spec.columns = fields;
  spec.from = QuoteIdentifier(table);
  spec.condition = condition;
  spec.groupExpression = QuoteIdentifier(dateColumn);
  spec.groupAlias = QuoteIdentifier(dateColumn);
  spec.countColumn = dateColumn;  // quoted by the statement
  return GroupedSignatureStatement(spec);
}

}  // namespace

std::string LocalDaysSql(const std::string& table, const std::string& dateColumn,
                         const std::string& fields, const std::string& minDay) {
  return DaysSql(table, dateColumn, fields, NotNullFrom(dateColumn, minDay));
}

// Has no lower bound, so warehouse days before the local start are listed as well and can be
// recognized as having no local counterpart.
std::string WarehouseDaysSql(const std::string& table, const std::string& dateColumn,
                             const std::string& fields) {
  return DaysSql(table, dateColumn, fields, QuoteIdentifier(dateColumn) + " is not null ");
}

// `where` is appended unchanged and must not be empty, or the statement would end at the keyword.
std::string KeyAndGuidSql(const std::string& table, const std::string& key, const std::string& guid,
                          const std::string& where) {
  return "select " + QuoteIdentifier(key) + "," + QuoteIdentifier(guid) + " from " +
         QuoteIdentifier(table) + " where " + where;
}

std::string KeysSql(const std::string& table, const std::string& key, const std::string& where) {
  return "select " + QuoteIdentifier(key) + " from " + QuoteIdentifier(table) + " where " + where;
}

// `dayList` needs at least one literal, because MySQL rejects an empty "in ()".
std::string InDays(const std::string& dateColumn, const std::string& dayList) {
  return QuoteIdentifier(dateColumn) + " in (" + dayList + ")";
}

std::string NoDay(const std::string& dateColumn) {
  return QuoteIdentifier(dateColumn) + " is null ";
}

std::string NotNullFrom(const std::string& dateColumn, const std::string& minDay) {
  const std::string d = QuoteIdentifier(dateColumn);
  return d + " is not null  and " + d + ">=" + dataaccess::EngineStringLiteral(minDay, '"');
}

std::string FromOrNoDay(const std::string& dateColumn, const std::string& minDay) {
  const std::string d = QuoteIdentifier(dateColumn);
  // A comparison with NULL is never true, so the NULL day needs its own test. The parentheses keep
  // the "or" together when a caller adds "and" with further conditions.
  return "(" + d + ">=" + dataaccess::EngineStringLiteral(minDay, '"') + " or " + d + " is null)";
}

}  // namespace tarko::sync::by_date
