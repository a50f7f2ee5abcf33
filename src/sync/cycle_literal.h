// Values read from data (the hospital code, above all) inside the cycle's statements. A plain
// value is written between double quotes, so the statement reads exactly as the engine's other
// texts; any other value becomes a hexadecimal literal that no quote or backslash can end.
#pragma once

#include <string>
#include <string_view>

namespace tarko::sync {

inline std::string CycleLiteral(std::string_view value) {
  bool plain = true;
  for (char c : value) plain = plain && c >= ' ' && c <= '~' && c != '\'' && c != '"' && c != '\\';
  if (plain) return "\"" + std::string(value) + "\"";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "_tis620 X'";
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "'";
}

}  // namespace tarko::sync
