/*
 * Returns an answer's first field, or a default value without one.
 */
#include "sync/remote_text.h"

namespace tarko::sync {

packet::Value FirstValue(const packet::DataPacket& packet) {
  if (packet.rowCount() == 0 || packet.fieldCount() == 0) return {};
  return packet.value(0, 0);
}

}  // namespace tarko::sync
