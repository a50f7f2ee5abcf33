/*
 * Composes the SQL text that finds and repairs missing or bare GUIDs; running it is left to the
 * callers.
 */
#include "sync/guid_text_sql.h"

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {
namespace {

using dataaccess::QuoteIdentifier;

// `value` is pasted in as an SQL expression, either uuid() or a quoted column name, never as a
// literal.
std::string Braced(const std::string& value) {
  return "concat(\"{\",upper(" + value + "),\"}\")";
}

// A braced value has 38 characters, so it is not matched and cannot be braced twice.
std::string BareCondition(const std::string& guid) {
  return " where length(" + QuoteIdentifier(guid) + ")=36 ";
}

}  // namespace

std::string MissingGuidCondition(const std::string& guid) {
  const std::string g = QuoteIdentifier(guid);
  // The "or" has no parentheses; anyone who joins another condition must add them.
  return g + " is null or " + g + " = \"\" ";
}

std::string FillGuidsSql(const std::string& table, const std::string& guid,
                         const std::string& where, const std::string& keep) {
  // `keep` belongs to the SET list and must come before the where.
  return "update " + QuoteIdentifier(table) + " set " + QuoteIdentifier(guid) + " = " +
         Braced("uuid()") + keep + (where.empty() ? std::string() : " where " + where);
}

std::string CountBareGuidsSql(const std::string& table, const std::string& guid) {
  return "select count(*) as cc from " + QuoteIdentifier(table) + BareCondition(guid);
}

std::string BraceBareGuidsSql(const std::string& table, const std::string& guid,
                              const std::string& keep) {
  const std::string g = QuoteIdentifier(guid);
  return "update " + QuoteIdentifier(table) + " set " + g + " = " + Braced(g) + keep +
         BareCondition(guid);
}

}  // namespace tarko::sync
