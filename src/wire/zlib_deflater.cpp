/*
 * Writes one zlib stream in pieces, appending compressed bytes to the caller's string. Feed and
 * Finish both go through Run, which shares a single z_stream across calls; Finish must come last,
 * as it closes the stream.
 */
#include "wire/zlib_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

ZlibDeflater::ZlibDeflater(int level) : zs_(new z_stream{}) {
  if (deflateInit(zs_, level) != Z_OK) {
    // A constructor that throws gets no destructor call, so the z_stream is freed here.
    delete zs_;
    throw WireError("Body compression failed");
  }
}

ZlibDeflater::~ZlibDeflater() {
  deflateEnd(zs_);
  delete zs_;
}

// May append nothing: zlib holds input back until it has enough to emit a block.
void ZlibDeflater::Feed(std::string_view plain, std::string& out) {
  while (!plain.empty()) {
    const size_t n = std::min<size_t>(plain.size(), UINT_MAX);
    Run(plain.substr(0, n), Z_NO_FLUSH, out);
    plain.remove_prefix(n);
  }
}

void ZlibDeflater::Finish(std::string& out) {
  Run({}, Z_FINISH, out);
}

void ZlibDeflater::Run(std::string_view plain, int flush, std::string& out) {
  zs_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs_->avail_in = static_cast<uInt>(plain.size());
  int rc = Z_OK;
  do {
    const size_t at = out.size();
    out.resize(at + kChunk);
    zs_->next_out = reinterpret_cast<Bytef*>(out.data() + at);
    zs_->avail_out = static_cast<uInt>(kChunk);
    rc = deflate(zs_, flush);
    // Trims the 64 KiB just added to what deflate wrote: with avail_out at 65000, 536 bytes stay.
    out.resize(at + kChunk - zs_->avail_out);
    if (rc == Z_STREAM_ERROR) throw WireError("Body compression failed");
  } while (zs_->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

}  // namespace tarko::wire
