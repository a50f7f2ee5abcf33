/*
 * Converts byte strings to forms a person can read or edit, and some of them back: UTF-16LE to and
 * from UTF-8, bytes to and from hex digits, and text to a single escaped line. The UTF converters
 * return nullopt for input they refuse, while HexDecode throws. The functions share no state.
 */
#include "shell/tools/packet/text_display.h"

#include <cstdint>
#include <stdexcept>

#include "dataaccess/packet/utf8.h"

namespace tarko::tools {
namespace {

// Low byte first, as UTF-16LE requires; unit must fit in 16 bits.
void PutUtf16(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::optional<std::string> Utf16LeToUtf8(std::string_view b) {
  if (b.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < b.size(); i += 2) {
    uint32_t u = static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 3 >= b.size()) return std::nullopt;
      uint32_t lo = static_cast<uint8_t>(b[i + 2]) | (static_cast<uint8_t>(b[i + 3]) << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      // Joins a surrogate pair, ten bits from each half: bytes 3D D8 00 DE are 0xD83D and 0xDE00,
      // giving 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips the low half.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    packet::AppendUtf8(out, u);
  }
  return out;
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    // The lead byte's top bits give the sequence length; 0 marks a continuation byte or an
    // impossible lead. E0 B8 81 has n = 3 and builds cp 0, 0x38, 0xE01.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<uint8_t>(s[i + k]);
      if ((c >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      PutUtf16(out, 0xD800 + (cp >> 10));
      PutUtf16(out, 0xDC00 + (cp & 0x3FF));
    } else {
      PutUtf16(out, cp);
    }
  }
  return out;
}

// Backslashes are doubled so that an escape made here cannot be confused with the same characters
// in the text. Bytes above 127 pass through unchanged.
std::string OneLine(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    auto b = static_cast<uint8_t>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else if (b < 0x20 || b == 0x7F)
      out += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    else
      out.push_back(c);
  }
  return out;
}

std::string HexBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    out.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
    out.push_back(kHex[static_cast<uint8_t>(c) & 15]);
  }
  return out;
}

// Here high holds the first digit of a pair, or -1 between pairs. Blanks are skipped without
// touching it, so a pair may even be split across lines.
std::string HexDecode(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) throw std::runtime_error(std::string("not a hexadecimal digit: '") + c + "'");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  // A digit is still waiting for its partner.
  if (high >= 0) throw std::runtime_error("odd number of hexadecimal digits");
  return out;
}

}  // namespace tarko::tools
