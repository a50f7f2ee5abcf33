#include "dataaccess/packet/large_buffer.h"

#include "platform/memory_trim.h"

namespace tarko::packet {
namespace {

// Below this the few page faults do not matter, and the heap is not cut into huge pages.
constexpr size_t kLargeBytes = size_t{8} << 20;

}  // namespace

void ResizeLargeBuffer(std::string& buffer, size_t bytes) {
  if (bytes >= kLargeBytes && bytes > buffer.capacity()) {
    buffer.reserve(bytes);
    platform::AdviseHugePages(buffer.data(), buffer.capacity());
  }
  buffer.resize(bytes);
}

}  // namespace tarko::packet
