// How a result column of the server becomes a packet field, and how its text-protocol value
// becomes a cell. The full table is in docs/mysql-types.md; every mapping is lossless.
#pragma once

#include <mysql.h>

#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::dataaccess {

enum class ColumnCodec {
  Signed,     // integer text -> int64
  Unsigned,   // integer text -> uint64
  Bit,        // big-endian bytes -> uint64
  Float32,    // FLOAT text -> the float's exact value as double
  Float64,    // DOUBLE text -> double
  Decimal,    // exact decimal text -> packed BCD
  Date,       // "YYYY-MM-DD" -> Date
  Timestamp,  // "YYYY-MM-DD hh:mm:ss[.fff]" -> Timestamp
  Raw,        // bytes kept as they are (text, binary, TIME, ENUM, SET, wide fractions)
};

struct ColumnMapping {
  packet::FieldDesc desc;
  ColumnCodec codec = ColumnCodec::Raw;
  bool primaryKey = false;
};

ColumnMapping MapColumn(const MYSQL_FIELD& field);

// Writes one cell of the current row; data is null for SQL NULL.
void WriteCell(const ColumnMapping& column, const char* data, unsigned long length,
               packet::RowWriter& row);

}  // namespace tarko::dataaccess
