// Small text rules shared by the engine's remote operations.
#pragma once

#include <string_view>

namespace tarko::sync {

inline constexpr std::string_view kHyphenLine =
    "-----------------------------------------------------";  // 53 hyphens

}  // namespace tarko::sync
