// Gives the allocator's free memory back to the operating system (after a large answer the heap
// would otherwise keep its peak size resident).
#pragma once

namespace tarko::platform {

void ReturnFreeMemory();

}  // namespace tarko::platform
