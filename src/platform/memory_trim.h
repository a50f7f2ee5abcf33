// Memory hints to the operating system: giving the allocator's free memory back (after a large
// answer the heap would otherwise keep its peak size resident), and asking for huge pages under a
// large buffer.
#pragma once

#include <cstddef>

namespace tarko::platform {

void ReturnFreeMemory();

// Asks for transparent huge pages under the whole 2 MiB pages inside [data, data + bytes). A hint
// only: without them the memory works the same.
void AdviseHugePages(char* data, size_t bytes);

}  // namespace tarko::platform
