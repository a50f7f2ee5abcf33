// Text shown to an operator: 8-bit TIS-620 and UTF-16LE cell bytes as UTF-8, one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarko::tools {

// UTF-16LE bytes -> UTF-8; nullopt for an odd length or an unpaired surrogate.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes);
// UTF-8 -> UTF-16LE bytes; nullopt for malformed UTF-8.
std::optional<std::string> Utf8ToUtf16Le(std::string_view utf8);
// Control characters as \r, \n, \t, \xNN so a value stays on one line.
std::string OneLine(std::string_view utf8);
std::string HexBytes(std::string_view bytes);
std::string HexDecode(std::string_view hexText);  // whitespace ignored; throws on bad input

}  // namespace tarko::tools
