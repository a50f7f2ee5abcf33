// Reads a query through the binary (prepared-statement) protocol. The text protocol writes a
// FLOAT column with six significant digits, so a float such as 22.857143 would arrive as 22.8571;
// the binary protocol carries the float's own bits. Every other value reaches the same cell
// conversion as a text result does.
#pragma once

#include <mysql.h>

#include <optional>
#include <string_view>
#include <vector>

#include "dataaccess/mysql/field_mapping.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::dataaccess {

class MySqlConnection;

// True when a column of the result is a FLOAT the text protocol shortens.
bool HasShortenedFloat(const MYSQL_FIELD* fields, unsigned count);

// Runs `sql` as a prepared statement and returns its result; nullopt when the server cannot
// prepare it (the caller then keeps the text protocol). Other errors are raised as MySqlError.
std::optional<packet::DataPacket> QueryBinary(MySqlConnection& connection, std::string_view sql);

}  // namespace tarko::dataaccess
