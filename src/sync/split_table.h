// What the split modes hand to the shared range steps: the table, its signature columns and its
// split key.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dataaccess/packet/data_packet.h"

#include "sync/split_range_sql.h"

namespace tarko::sync {

struct SplitTable {
  std::string table;    // the local table; the warehouse copy is dw_<hospcode>.table
  std::string columns;  // signature column list, the key first
  SplitKey key;
  // Keys that may stand in the key list of a range's rows; empty: every key. A row with a refused
  // key is never sent, and its warehouse copy goes.
  std::function<bool(const std::string&)> keyAccepted;
  bool logChanges = false;  // debug-log every range whose signatures differ
};

// The packet of a remote read; a read that gave up is an error of the mode, not an empty table.
packet::DataPacket RequireRemotePacket(std::optional<packet::DataPacket> packet);

}  // namespace tarko::sync
