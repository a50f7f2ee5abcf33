// zlib container bodies of the remote-function transport.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarko::wire {

// Default zlib level (what every decoder has always been sent).
std::string CompressBody(std::string_view plain);
// The same container at zlib level 0..9 (-1: the default); any level inflates alike.
std::string CompressBody(std::string_view plain, int level);
// One complete zlib stream and nothing after it; throws WireError when corrupt, truncated or
// larger than maxBytes once inflated (checked while inflating, so a small bomb costs nothing).
std::string DecompressBody(std::string_view compressed, size_t maxBytes);

}  // namespace tarko::wire
