/*
 * Builds the statements that create, count and brace GUID text. Filling braces its values at once,
 * while counting and bracing share one condition, so they agree on which rows are bare.
 */
#include "sync/guid_text_sql.h"

namespace tarko::sync {
namespace {

std::string Braced(const std::string& value) {
  return "concat(\"{\",upper(" + value + "),\"}\")";
}

std::string BareCondition(const std::string& guid) {
  // A braced value is 38 long and no longer matches, so bracing twice does no harm.
  return " where length(" + guid + ")=36 ";
}

}  // namespace

std::string MissingGuidCondition(const std::string& guid) {
  return guid + " is null or " + guid + " = \"\" ";
}

std::string FillGuidsSql(const std::string& table, const std::string& guid,
                         const std::string& where) {
  // `where` comes without its keyword, as MissingGuidCondition returns it; BareCondition brings
  // its own.
  return "update " + table + " set " + guid + " = " + Braced("uuid()") +
         (where.empty() ? std::string() : " where " + where);
}

std::string CountBareGuidsSql(const std::string& table, const std::string& guid) {
  return "select count(*) as cc from " + table + BareCondition(guid);
}

std::string BraceBareGuidsSql(const std::string& table, const std::string& guid) {
  return "update " + table + " set " + guid + " = " + Braced(guid) + BareCondition(guid);
}

}  // namespace tarko::sync
