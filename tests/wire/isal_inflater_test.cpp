// The streamed inflater reads every zlib stream the peers may send, in any piece size, exactly as
// DecompressBody does, and refuses what DecompressBody refuses.
#include "wire/isal_inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "wire/wire_error.h"
#include "wire/zlib_body.h"
#include "wire/zlib_deflater.h"

namespace tarko::wire {
namespace {

// Text like an answer's (hex lines) with runs long and short, and bytes that do not repeat.
std::string Sample() {
  std::mt19937 gen(11);
  std::string s;
  for (int i = 0; i < 6000; ++i) {
    s += "\r\n    00000000" + std::to_string(i * 7919 % 100003);
    for (int j = 0; j < 8; ++j) s.push_back(static_cast<char>(gen()));
  }
  return s;
}

// A zlib stream with a small window: other writers may choose one.
std::string SmallWindowBody(const std::string& plain) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 9, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string Inflate(std::string_view body, size_t piece, size_t maxBytes = size_t{1} << 30) {
  std::string plain;
  IsalInflater inflater(maxBytes, [&](std::string_view p) {
    EXPECT_LE(p.size(), 64u * 1024);
    plain.append(p);
  });
  for (size_t at = 0; at < body.size(); at += piece) inflater.Feed(body.substr(at, piece));
  inflater.Finish();
  return plain;
}

// The message of the WireError the body fails with, or "" when it inflates.
std::string Failure(std::string_view body, size_t piece = 1000, size_t maxBytes = 1 << 30) {
  try {
    Inflate(body, piece, maxBytes);
  } catch (const WireError& e) {
    return e.what();
  }
  return "";
}

TEST(IsalInflaterTest, EveryPeersStreamInflatesToItsBodyInAnyPieceSize) {
  const std::string plain = Sample();
  std::string pieced;
  ZlibDeflater deflater(1);
  for (size_t at = 0; at < plain.size(); at += 5000)
    deflater.Feed(std::string_view(plain).substr(at, 5000), pieced);
  deflater.Finish(pieced);
  const struct {
    const char* what;
    std::string plain;
    std::string body;
  } cases[] = {
      {"stored", plain, CompressBody(plain, 0)},
      {"level 1", plain, CompressBody(plain, 1)},
      {"default level", plain, CompressBody(plain)},
      {"level 9", plain, CompressBody(plain, 9)},
      {"deflated in pieces", plain, pieced},
      {"small window", plain, SmallWindowBody(plain)},
      {"empty", "", CompressBody("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {size_t{1}, size_t{777}, size_t{16384}, size_t{1} << 24}) {
      ASSERT_EQ(Inflate(c.body, piece), c.plain) << "pieces of " << piece;
    }
  }
}

TEST(IsalInflaterTest, CutDamagedOrOversizedStreamsFailAsDecompressBodyDoes) {
  const std::string plain = Sample();
  const std::string body = CompressBody(plain, 1);
  for (size_t cut :
       {size_t{0}, size_t{1}, size_t{2}, body.size() / 2, body.size() - 4, body.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Failure(body.substr(0, cut)), "Body decompression failed: truncated stream");
  }
  // After the stream: in the same piece or in a later one.
  EXPECT_EQ(Failure(body + "x", body.size() + 1),
            "Body decompression failed: trailing bytes after the stream");
  EXPECT_EQ(Failure(body + "x", body.size()),
            "Body decompression failed: trailing bytes after the stream");
  std::string badCheck = body;
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  EXPECT_EQ(Failure(badCheck), "Body decompression failed: incorrect data check");
  for (size_t at : {size_t{0}, size_t{1}, size_t{2}, body.size() / 3}) {
    SCOPED_TRACE(at);
    std::string damaged = body;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    EXPECT_THROW(Inflate(damaged, 1000), WireError);
    EXPECT_THROW(DecompressBody(damaged, 1 << 30), WireError);
  }
  EXPECT_EQ(Failure(body, 1000, plain.size() - 1),
            "Body decompression failed: body larger than allowed");
  EXPECT_EQ(Failure(body, 1000, plain.size()), "");
}

}  // namespace
}  // namespace tarko::wire
