// What the by-date and by-hn modes read about a table before they compare it: its key column and
// key type, and the list of columns its signatures cover.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/packet/data_packet.h"

namespace tarko::sync {

class TTarkoDWSyncThread;

struct ModeKey {
  std::string column;  // empty: the table has no primary key
  std::string type;    // data_type of the key column
};

// A primary key of more than one column gives way to the GUID column; `compositeType`, when not
// empty, is then the key type (the by-date mode says "varchar", the by-hn mode keeps the type).
ModeKey ReadModeKey(TTarkoDWSyncThread& on, const std::string& table, const std::string& guid,
                    const std::string& compositeType);

// The key, then each column of the local "describe" rows (fields "Field" and "Type") that is not
// the key, is no text or blob, has no "guid" in its name unless it is the GUID column, and exists
// in the warehouse table (`warehouseColumns`, any letter case); joined with ",". The GUID column
// is compared like any other: a repaired or renewed GUID must reach the warehouse.
std::string ModeSignatureColumns(const packet::DataPacket& describe,
                                 const std::vector<std::string>& warehouseColumns,
                                 const std::string& key, const std::string& guid);

// The same, read from both servers.
std::string ReadModeSignatureColumns(TTarkoDWSyncThread& on, const std::string& table,
                                     const std::string& key, const std::string& guid);

}  // namespace tarko::sync
