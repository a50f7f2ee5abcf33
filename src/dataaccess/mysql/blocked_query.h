// QueryInBlocks: MySqlConnection::Query for a result that is only written out again (a gateway
// answer). The rows arrive one by one (mysql_use_result) into blocks of about a fixed size, so a
// large result costs its own size: no buffer doubles and copies everything read so far.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/packet/blocked_packet.h"

namespace tarko::dataaccess {

// Bytes of records per block.
inline constexpr size_t kResultBlockBytes = size_t{1} << 20;

// Same statements, results and errors as connection.Query(sql), including the connection's result
// limit; `onLarge` runs once when the rows pass `largeBytes` (it may throw, which ends the read
// as the limit does). A result with a FLOAT the text protocol shortens is read by
// connection.Query (whole, through its large-result hook) and handed over as one block.
packet::BlockedPacket QueryInBlocks(MySqlConnection& connection, std::string_view sql,
                                    size_t largeBytes, const std::function<void()>& onLarge);

}  // namespace tarko::dataaccess
