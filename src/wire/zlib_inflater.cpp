/*
 * Inflates a zlib stream piece by piece and passes the plain bytes to a sink. Feed keeps the
 * running total and the end-of-stream flag between calls, and Finish checks that flag once the
 * input is over. The sink may already hold output when a later piece fails, so the body counts as
 * complete only after Finish returns.
 */
#include "wire/zlib_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

constexpr size_t kOutBytes = 64 * 1024;
const std::string kFailed = "Body decompression failed";

}  // namespace

ZlibInflater::ZlibInflater(size_t maxBytes, Sink sink)
    : zs_(new z_stream{}), maxBytes_(maxBytes), sink_(std::move(sink)) {
  if (inflateInit(zs_) != Z_OK) {
    delete zs_;
    throw WireError(kFailed);
  }
}

ZlibInflater::~ZlibInflater() {
  inflateEnd(zs_);
  delete zs_;
}

void ZlibInflater::Feed(std::string_view compressed) {
  char buf[kOutBytes];
  do {
    // Tested at the top of each round, so surplus bytes are caught both in the piece that ends the
    // stream and in a later one.
    if (ended_ && !compressed.empty())
      throw WireError(kFailed + ": trailing bytes after the stream");
    if (ended_) return;
    zs_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs_->avail_in = static_cast<uInt>(std::min<size_t>(compressed.size(), UINT_MAX));
    const uInt given = zs_->avail_in;
    zs_->next_out = reinterpret_cast<Bytef*>(buf);
    zs_->avail_out = sizeof buf;
    const int rc = inflate(zs_, Z_NO_FLUSH);
    compressed.remove_prefix(given - zs_->avail_in);
    // Z_BUF_ERROR only means no progress was possible, as with an empty piece; the next Feed can
    // go on.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      throw WireError(kFailed + ": " +
                      (zs_->msg != nullptr ? zs_->msg : "zlib error " + std::to_string(rc)));
    }
    const size_t produced = sizeof buf - zs_->avail_out;
    // Refused before the sink sees the piece: with a limit of 100000, a first 65536 pass and a
    // second 65536 throw.
    if (produced_ + produced > maxBytes_) throw WireError(kFailed + ": body larger than allowed");
    produced_ += produced;
    ended_ = rc == Z_STREAM_END;
    // The view points into the stack buffer, so the sink must copy what it keeps.
    if (produced != 0) sink_(std::string_view(buf, produced));
    // A full buffer may leave more output in zlib's window for the same input.
  } while (!compressed.empty() || zs_->avail_out == 0);
}

void ZlibInflater::Finish() {
  if (!ended_) throw WireError(kFailed + ": truncated stream");
}

}  // namespace tarko::wire
