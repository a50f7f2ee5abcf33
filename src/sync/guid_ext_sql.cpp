/*
 * Builds the update that turns a braced GUID into its decimal value, and a tail that limits it to
 * one value.
 */
#include "sync/guid_ext_sql.h"

#include "dataaccess/mysql/sql_text.h"

namespace tarko::sync {

std::string GuidExtUpdateSql(const std::string& table, const std::string& guidColumn,
                             const std::string& tail, const std::string& keep) {
  const std::string g = dataaccess::QuoteIdentifier(guidColumn);
  // Offsets count the opening brace as character 1. conv() works in 64 bits, so 16 digits are
  // converted at a time and the upper half is multiplied by 2^64.
  return "update " + dataaccess::QuoteIdentifier(table) +
         " set `wdx_guid_ext` = cast(conv(concat(substr(" + g + ",2,8),substr(" + g +
         ",11,4),substr(" + g + ",16,4)), 16, 10) as " + "   decimal(65))*18446744073709551616 + " +
         " cast(conv(concat(substr(" + g + ",21,4),substr(" + g +
         ",26,12)), 16, 10) as decimal(65))" + keep + tail;
}

std::string GuidExtTailForValue(std::string_view ext) {
  return " where `wdx_guid_ext` =" + dataaccess::EngineStringLiteral(ext);
}

}  // namespace tarko::sync
