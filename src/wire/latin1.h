// The 8-bit mapping of the JSON transport: byte b travels as the code point U+00bb, so TIS-620
// texts and compressed bytes survive a JSON string unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tarko::wire {

// Raw bytes -> UTF-8 text of the code points U+0000..U+00FF.
std::string BytesToLatin1Utf8(std::string_view bytes);
// The inverse; throws WireError on invalid UTF-8 or a code point above U+00FF.
std::string Latin1Utf8ToBytes(std::string_view utf8);

}  // namespace tarko::wire
