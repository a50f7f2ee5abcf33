#include "dataaccess/packet/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarko::packet {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this the few page faults do not matter, and the heap is not cut into huge pages.
constexpr size_t kLargeBytes = size_t{8} << 20;

// A hint only: without transparent huge pages the buffer works the same.
void AdviseHugePages(char* data, size_t bytes) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

void ResizeLargeBuffer(std::string& buffer, size_t bytes) {
  if (bytes >= kLargeBytes && bytes > buffer.capacity()) {
    buffer.reserve(bytes);
    AdviseHugePages(buffer.data(), buffer.capacity());
  }
  buffer.resize(bytes);
}

}  // namespace tarko::packet
