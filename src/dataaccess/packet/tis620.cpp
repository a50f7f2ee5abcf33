#include "dataaccess/packet/tis620.h"

#include <cstdint>

namespace tarko::packet {
namespace {

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Tis620ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else if ((b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB))
      PutUtf8(out, 0x0E01 + (b - 0xA1));
    else
      PutUtf8(out, 0xFFFD);
  }
  return out;
}

}  // namespace tarko::packet
