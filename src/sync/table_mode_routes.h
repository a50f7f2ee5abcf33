// The mode operations the dispatcher hands a table to. A mode whose operation is not part of the
// build has an empty route; a table of that mode then fails with a message that says so.
#pragma once

#include <functional>
#include <string>

#include "dataaccess/packet/data_packet.h"

namespace tarko::sync {

class TTarkoDWSyncThread;

struct TableModeRoutes {
  std::function<void(TTarkoDWSyncThread&, const std::string& table, const std::string& guidField,
                     int maxRow)>
      integerKeySplit;
  std::function<void(TTarkoDWSyncThread&, const std::string& table, const std::string& guidField,
                     const std::string& dateField, const std::string& hospcodeField,
                     packet::Timestamp minDate)>
      byDate;
  std::function<void(TTarkoDWSyncThread&, const std::string& table, const std::string& guidField,
                     const std::string& hospcodeField, int buckets)>
      byHN;
};

const TableModeRoutes& BuiltTableModeRoutes();

}  // namespace tarko::sync
