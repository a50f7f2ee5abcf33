// Streams a server result into a DataPacket row by row (mysql_use_result), converting each value
// straight from the client library's buffer into the packet's encoding.
#pragma once

#include <mysql.h>

#include <functional>
#include <vector>

#include "dataaccess/mysql/field_mapping.h"
#include "dataaccess/packet/data_packet.h"

namespace tarko::dataaccess {

// Field descriptors (and the PRIMARY_KEY property when the result carries key columns).
std::vector<ColumnMapping> DescribeResult(MYSQL_RES* result, packet::DataPacket& out);

// Reads every remaining row of `result` into `out`. Throws MySqlError on a server error while
// fetching (the connection is then in an unknown state) or on a value it cannot convert.
void ReadResultRows(MYSQL* mysql, MYSQL_RES* result, const std::vector<ColumnMapping>& columns,
                    packet::DataPacket& out, size_t maxBytes = 0);

// The same, calling `checkSize` after each row instead of the fixed limit (it throws to stop).
void ReadResultRows(MYSQL* mysql, MYSQL_RES* result, const std::vector<ColumnMapping>& columns,
                    packet::DataPacket& out,
                    const std::function<void(const packet::DataPacket&)>& checkSize);

// Throws MySqlError once the rows of `out` hold more than `maxBytes` (0: no limit).
void RequireWithinResultLimit(const packet::DataPacket& out, size_t maxBytes);

}  // namespace tarko::dataaccess
