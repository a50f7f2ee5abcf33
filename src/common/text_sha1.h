// SHA-1 of a text's bytes.
#pragma once

#include <string>
#include <string_view>

namespace tarko {

// 40 lower-case hexadecimal digits.
std::string TextSha1(std::string_view text);

}  // namespace tarko
