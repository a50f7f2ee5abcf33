// Small text rules shared by the engine's remote operations.
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::sync {

inline constexpr std::string_view kHyphenLine =
    "-----------------------------------------------------";  // 53 hyphens

// First column of the first row; null when the packet has no row or no column.
packet::Value FirstValue(const packet::DataPacket& packet);

}  // namespace tarko::sync
