/*
 * Turns a whole body into one zlib container and back, in memory. Both directions hand zlib at
 * most UINT_MAX input bytes per round and drain its output through a 64 KiB stack buffer into a
 * growing string. Each WireError thrown after initialisation follows the matching End call,
 * because z_stream has no destructor to release zlib's state.
 */
#include "wire/zlib_body.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

constexpr size_t kChunk = 64 * 1024;

std::string ZlibMessage(const z_stream& zs, int rc) {
  if (zs.msg != nullptr) return zs.msg;
  return "zlib error " + std::to_string(rc);
}

// zlib counts input in a uInt, so a larger body goes in rounds: with a 32-bit uInt, 5368709120
// bytes become 4294967295 and then 1073741825.
uInt ChunkOf(size_t remaining) {
  return static_cast<uInt>(std::min<size_t>(remaining, UINT_MAX));
}

}  // namespace

std::string CompressBody(std::string_view plain) {
  return CompressBody(plain, Z_DEFAULT_COMPRESSION);
}

std::string CompressBody(std::string_view plain, int level) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) throw WireError("Body compression failed");
  std::string out;
  out.reserve(plain.size() / 3 + 64);
  size_t consumed = 0;
  int rc = Z_OK;
  char buf[kChunk];
  do {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + consumed));
    zs.avail_in = ChunkOf(plain.size() - consumed);
    const uInt given = zs.avail_in;
    // Z_FINISH goes with the last round only. An empty body gets it at once (0 + 0 == 0) and still
    // yields a valid stream.
    const int flush = consumed + given == plain.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        throw WireError("Body compression failed");
      }
      // A completely filled buffer may mean more output is pending, so deflate runs again until it
      // leaves room.
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
    consumed += given - zs.avail_in;
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
  return out;
}

std::string DecompressBody(std::string_view compressed, size_t maxBytes) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw WireError("Body decompression failed");
  std::string out;
  size_t consumed = 0;
  char buf[kChunk];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
    zs.avail_in = ChunkOf(compressed.size() - consumed);
    const uInt given = zs.avail_in;
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    consumed += given - zs.avail_in;
    const size_t produced = sizeof buf - zs.avail_out;
    // No input left, no output made and no stream end: the stream was cut short. Without this test
    // the loop would spin for ever; empty input ends here too.
    if (rc == Z_BUF_ERROR && produced == 0 && consumed == compressed.size()) {
      inflateEnd(&zs);
      throw WireError("Body decompression failed: truncated stream");
    }
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::string msg = ZlibMessage(zs, rc);
      inflateEnd(&zs);
      throw WireError("Body decompression failed: " + msg);
    }
    // Checked before appending, so `out` stays within maxBytes.
    if (out.size() + produced > maxBytes) {
      inflateEnd(&zs);
      throw WireError("Body decompression failed: body larger than allowed");
    }
    out.append(buf, produced);
  }
  inflateEnd(&zs);
  if (consumed != compressed.size()) {
    throw WireError("Body decompression failed: trailing bytes after the stream");
  }
  return out;
}

}  // namespace tarko::wire
