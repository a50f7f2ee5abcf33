#include <string>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

// Reads a delta by record status: 4 = insert, 2 = delete (original values), 1 = the original of
// a modify, which the next record (status 8) completes.
std::vector<DeltaChange> ReadDeltaChanges(const DataPacket& delta) {
  std::vector<DeltaChange> changes;
  size_t n = delta.rowCount();
  for (size_t r = 0; r < n; ++r) {
    uint8_t s = delta.rowStatus(r);
    if (s & kRecDeleted) {
      changes.push_back({DeltaChange::Kind::Delete, r, r});
    } else if (s & kRecInserted) {
      changes.push_back({DeltaChange::Kind::Insert, r, r});
    } else if (s & kRecOriginal) {
      if (r + 1 >= n || !(delta.rowStatus(r + 1) & kRecModified))
        throw PacketError("Delta record " + std::to_string(r + 1) +
                          " is an original row without its modified row");
      changes.push_back({DeltaChange::Kind::Modify, r, r + 1});
      ++r;
    } else {
      throw PacketError("Delta record " + std::to_string(r + 1) + " has status " +
                        std::to_string(s) + ", not a change");
    }
  }
  return changes;
}

}  // namespace tarko::packet
