// Sizing a large buffer keeps what it holds and zeroes what it adds, as resize does, on both
// sides of the size from which it asks for huge pages.
#include "dataaccess/packet/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarko::packet {
namespace {

TEST(LargeBufferTest, KeepsItsBytesAndZeroesTheNewOnes) {
  for (size_t bytes : {size_t{10}, size_t{1} << 20, (size_t{8} << 20) + 3, size_t{40} << 20}) {
    SCOPED_TRACE(bytes);
    std::string buffer = "abc";
    ResizeLargeBuffer(buffer, bytes);
    ASSERT_EQ(buffer.size(), bytes);
    EXPECT_EQ(buffer.substr(0, 3), "abc");
    EXPECT_TRUE(std::all_of(buffer.begin() + 3, buffer.end(), [](char c) { return c == 0; }));
    buffer.back() = 'z';
    ResizeLargeBuffer(buffer, bytes + 5);  // grows again
    EXPECT_EQ(buffer[bytes - 1], 'z');
    EXPECT_EQ(buffer.substr(bytes), std::string(5, '\0'));
    ResizeLargeBuffer(buffer, 2);  // and shrinks
    EXPECT_EQ(buffer, "ab");
  }
}

}  // namespace
}  // namespace tarko::packet
