// The JSON view of a packet: readable, and exact both ways (JSON -> packet gives the same bytes).
// Layout in docs/packet-format.md ("JSON view").
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::tools {

struct PacketFile;

std::string PacketToJson(const packet::DataPacket& packet, std::string_view commandText);
// Throws std::runtime_error (or PacketError) with the place of the first problem.
PacketFile JsonToPacket(std::string_view json);

}  // namespace tarko::tools
