/*
 * Converts between bytes and hexadecimal text, strict when reading and upper case when writing.
 */
#include "shell/config/hex_text.h"

#include <stdexcept>

namespace tarko::shell {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error("HexToStr input holds a character that is no hexadecimal digit");
}

}  // namespace

std::string HexToStr(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("HexToStr input length must be an even number");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // For example, "C8" gives 12 * 16 + 8 = 200.
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(DigitValue(hex[i]) * 16 + DigitValue(hex[i + 1]));
  return bytes;
}

std::string StrToHex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The bytes must be unsigned: with a signed char, 0xC8 would be negative and the shift would
  // index before the table.
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

}  // namespace tarko::shell
