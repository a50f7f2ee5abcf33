/*
 * Converts byte by byte: ASCII is copied, and Thai bytes shift by one fixed offset, so 0xA1 gives
 * U+0E01 and 0xDF gives U+0E3F.
 */
#include "dataaccess/packet/tis620.h"

#include <cstdint>

#include "dataaccess/packet/utf8.h"

namespace tarko::packet {

std::string Tis620ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else if ((b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB))
      AppendUtf8(out, 0x0E01 + (b - 0xA1));
    else
      AppendUtf8(out, 0xFFFD);
  }
  return out;
}

}  // namespace tarko::packet
