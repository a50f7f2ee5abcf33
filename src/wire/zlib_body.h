// zlib container bodies of the remote-function transport.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarko::wire {

std::string CompressBody(std::string_view plain);
// One complete zlib stream and nothing after it; throws WireError when corrupt, truncated or
// larger than maxBytes once inflated (checked while inflating, so a small bomb costs nothing).
std::string DecompressBody(std::string_view compressed, size_t maxBytes);

}  // namespace tarko::wire
