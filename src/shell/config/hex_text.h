// Hexadecimal text of 8-bit data: two digits per byte, the first giving the high four bits.
#pragma once

#include <string>

namespace tarko::shell {

// Accepts digits 0-9 and letters A-F in either case; throws std::runtime_error with "HexToStr
// input length must be an even number" for an odd length, and another error for a character
// that is no hexadecimal digit.
std::string HexToStr(const std::string& hex);
// Upper-case digits.
std::string StrToHex(const std::string& bytes);

}  // namespace tarko::shell
