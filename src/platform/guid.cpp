/*
 * Stamps version and variant bits over random bytes.
 */
#include "platform/guid.h"

#include "platform/random.h"

namespace tarko::platform {

GuidBytes NewRandomGuid() {
  GuidBytes bytes{};
  FillRandomBytes(bytes);
  // Only the high half changes: 0xA7 becomes 0x47.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

}  // namespace tarko::platform
