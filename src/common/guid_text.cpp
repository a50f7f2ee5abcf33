/*
 * Spells GUID bytes in array order, swapping none; dashes before bytes 4, 6, 8 and 10 make the
 * groups.
 */
#include "common/guid_text.h"

namespace tarko {

std::string FormatGuidText(const platform::GuidBytes& guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (size_t i = 0; i < guid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[guid[i] >> 4];
    text += kHex[guid[i] & 0x0F];
  }
  return text + "}";
}

std::string NewGUIDString() {
  return FormatGuidText(platform::NewRandomGuid());
}

}  // namespace tarko
