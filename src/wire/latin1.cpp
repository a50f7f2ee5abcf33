/*
 * Maps each byte to the code point of the same value and back, so any byte string survives the
 * round trip.
 */
#include "wire/latin1.h"

#include "wire/wire_error.h"

namespace tarko::wire {

std::string BytesToLatin1Utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Byte E9 becomes C3 A9: its top two bits go into the lead byte, its low six into the
      // second.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string Latin1Utf8ToBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // Only the two-byte forms of U+0080..U+00FF (lead byte C2 or C3) are 8-bit characters.
    if ((b != 0xC2 && b != 0xC3) || i + 1 >= utf8.size()) {
      throw WireError("Text holds a character outside the 8-bit range");
    }
    // The test above also refused a lead byte at the very end, so this read stays in range.
    const auto c = static_cast<unsigned char>(utf8[i + 1]);
    if ((c & 0xC0) != 0x80) throw WireError("Text is not valid UTF-8");
    // C3 A9 gives C0 | 29 = E9 again.
    out.push_back(static_cast<char>(((b & 0x03) << 6) | (c & 0x3F)));
    ++i;
  }
  return out;
}

}  // namespace tarko::wire
