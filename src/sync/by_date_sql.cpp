/*
 * Builds statement texts and runs none of them. The local and the warehouse day statements share
 * one helper and differ only in their condition, so equal field lists give signatures that can be
 * compared day by day. InDays supplies a condition that fits the where argument of the key
 * statements.
 */
#include "sync/by_date_sql.h"

#include "sync/signature_sql.h"

namespace tarko::sync::by_date {
namespace {

std::string DaysSql(const std::string& table, const std::string& dateColumn,
                    const std::string& fields, const std::string& condition) {
  GroupedSignatureSpec spec;
  spec.columns = fields;
  spec.from = table;
  spec.condition = condition;
  spec.groupExpression = dateColumn;
  // The alias equals the column name, so the day keeps its own name in the result.
  spec.groupAlias = dateColumn;
  spec.countColumn = dateColumn;
  return GroupedSignatureStatement(spec);
}

}  // namespace

std::string LocalDaysSql(const std::string& table, const std::string& dateColumn,
                         const std::string& fields, const std::string& minDay) {
  // The quotes are added here, so minDay comes bare; that day itself is included.
  return DaysSql(table, dateColumn, fields,
                 dateColumn + " is not null  and " + dateColumn + ">=\"" + minDay + "\"");
}

std::string WarehouseDaysSql(const std::string& table, const std::string& dateColumn,
                             const std::string& fields) {
  return DaysSql(table, dateColumn, fields, dateColumn + " is not null ");
}

std::string KeyAndGuidSql(const std::string& table, const std::string& key, const std::string& guid,
                          const std::string& where) {
  return "select " + key + "," + guid + " from " + table + " where " + where;
}

std::string KeysSql(const std::string& table, const std::string& key, const std::string& where) {
  return "select " + key + " from " + table + " where " + where;
}

// The list needs at least one literal, because MySQL rejects "in ()".
std::string InDays(const std::string& dateColumn, const std::string& dayList) {
  return dateColumn + " in (" + dayList + ")";
}

}  // namespace tarko::sync::by_date
