// The Thai 8-bit code page of the texts (TIS-620) and UTF-8, for display and for JSON views.
#pragma once

#include <string>
#include <string_view>

namespace tarko::packet {

// Bytes 0xA1-0xDA and 0xDF-0xFB are Thai letters; other bytes above 127 have no character in
// TIS-620 and become U+FFFD.
std::string Tis620ToUtf8(std::string_view bytes);

}  // namespace tarko::packet
