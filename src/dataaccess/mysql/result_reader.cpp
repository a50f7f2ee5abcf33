/*
 * Copies a streamed result into a packet. DescribeResult comes first: it appends the fields and
 * returns the mappings, which ReadResultRows then matches to the values by position. The size
 * check follows each finished row, so the packet may pass the limit by part of one row before
 * reading stops.
 */
#include "dataaccess/mysql/result_reader.h"

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::dataaccess {

std::vector<ColumnMapping> DescribeResult(MYSQL_RES* result, packet::DataPacket& out) {
  unsigned count = mysql_num_fields(result);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  std::vector<ColumnMapping> columns;
  std::vector<size_t> keyFields;
  columns.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    columns.push_back(MapColumn(fields[i]));
    out.fields.push_back(columns.back().desc);
    if (columns.back().primaryKey) keyFields.push_back(i);
  }
  if (!keyFields.empty()) packet::SetPrimaryKey(out, keyFields);
  return columns;
}

void RequireWithinResultLimit(const packet::DataPacket& out, size_t maxBytes) {
  // Rows of exactly maxBytes still pass.
  if (maxBytes != 0 && out.rowBytes() > maxBytes) {
    throw MySqlError("The result is larger than the allowed " + std::to_string(maxBytes) + " bytes",
                     0);
  }
}

void ReadResultRows(MYSQL* mysql, MYSQL_RES* result, const std::vector<ColumnMapping>& columns,
                    packet::DataPacket& out, size_t maxBytes) {
  ReadResultRows(mysql, result, columns, out, [maxBytes](const packet::DataPacket& p) {
    RequireWithinResultLimit(p, maxBytes);
  });
}

void ReadResultRows(MYSQL* mysql, MYSQL_RES* result, const std::vector<ColumnMapping>& columns,
                    packet::DataPacket& out,
                    const std::function<void(const packet::DataPacket&)>& checkSize) {
  const size_t count = columns.size();
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths belong to the row just fetched, so they are read again each time. They are
    // needed because values may contain zero bytes.
    const unsigned long* lengths = mysql_fetch_lengths(result);
    packet::RowWriter writer = out.appendRow();
    for (size_t i = 0; i < count; ++i) WriteCell(columns[i], row[i], lengths[i], writer);
    writer.finish();
    checkSize(out);
  }
  // A null row marks both the end of the data and a failed fetch; only the error number tells them
  // apart.
  if (mysql_errno(mysql) != 0)
    throw MySqlError(mysql_error(mysql), mysql_errno(mysql), mysql_sqlstate(mysql));
}

}  // namespace tarko::dataaccess
