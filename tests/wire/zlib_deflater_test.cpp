// Bodies compressed at any level, whole or in pieces, inflate to the same bytes.
#include "wire/zlib_deflater.h"

#include <gtest/gtest.h>

#include "wire/wire_error.h"
#include "wire/zlib_body.h"

namespace tarko::wire {
namespace {

std::string Sample() {
  std::string s;
  for (int i = 0; i < 4000; ++i) s += "row " + std::to_string(i * 7919 % 100003) + "\r\n";
  return s;
}

TEST(ZlibDeflaterTest, EveryLevelWholeOrInPiecesInflatesToTheSameBody) {
  const std::string plain = Sample();
  for (int level : {-1, 0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(DecompressBody(CompressBody(plain, level), plain.size()), plain);
    for (size_t piece : {1u, 999u, 70000u}) {
      ZlibDeflater d(level);
      std::string z;
      for (size_t at = 0; at < plain.size(); at += piece) {
        d.Feed(std::string_view(plain).substr(at, piece), z);
      }
      d.Finish(z);
      ASSERT_EQ(DecompressBody(z, plain.size()), plain) << "pieces of " << piece;
    }
  }
  // The default level is still what the plain call sends: peers see no change for small bodies.
  EXPECT_EQ(CompressBody(plain, -1), CompressBody(plain));
}

TEST(ZlibDeflaterTest, EmptyBodyAndBadLevel) {
  ZlibDeflater d(1);
  std::string z;
  d.Finish(z);
  EXPECT_EQ(DecompressBody(z, 0), "");
  EXPECT_THROW(ZlibDeflater(42), WireError);
}

}  // namespace
}  // namespace tarko::wire
