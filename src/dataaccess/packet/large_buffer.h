// Sizing a buffer of many megabytes that is about to be filled: on this kernel, touching a large
// answer's packet 4 KiB page by page cost more than inflating it, so such a buffer asks for huge
// pages before its first byte is written.
#pragma once

#include <cstddef>
#include <string>

namespace tarko::packet {

// Resizes `buffer` to `bytes` (new bytes zero, as resize gives them).
void ResizeLargeBuffer(std::string& buffer, size_t bytes);

}  // namespace tarko::packet
