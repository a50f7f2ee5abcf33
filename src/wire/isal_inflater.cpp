/*
 * Inflates a zlib stream piece by piece and hands the plain bytes to a sink. The ISA-L state, the
 * running total and the end flag persist between Feed calls, so a stream may be split at any byte.
 * Finish must follow the last Feed, as only it detects a stream that stopped early. Pieces already
 * given to the sink are not taken back when a later check fails.
 */
#include "wire/isal_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

// Feed keeps a buffer of this size on the stack.
constexpr size_t kOutBytes = 64 * 1024;
const std::string kFailed = "Body decompression failed";

// zlib's words for the same faults, so both paths report alike.
std::string FaultText(int rc) {
  switch (rc) {
    case ISAL_NEED_DICT:
      return "need dictionary";
    case ISAL_INVALID_BLOCK:
      return "invalid block type";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    default:
      return "inflate error " + std::to_string(rc);
  }
}

}  // namespace

IsalInflater::IsalInflater(size_t maxBytes, Sink sink)
    : state_(std::make_unique<inflate_state>()), maxBytes_(maxBytes), sink_(std::move(sink)) {
  isal_inflate_init(state_.get());
  // Set after isal_inflate_init, which resets this field; it makes ISA-L read the zlib header and
  // check the trailer.
  state_->crc_flag = ISAL_ZLIB;
}

// Defined here because unique_ptr needs the complete inflate_state, which the header only
// declares.
IsalInflater::~IsalInflater() = default;

void IsalInflater::Feed(std::string_view compressed) {
  uint8_t buf[kOutBytes];
  inflate_state& s = *state_;
  do {
    if (ended_ && !compressed.empty())
      throw WireError(kFailed + ": trailing bytes after the stream");
    if (ended_) return;
    s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(compressed.data()));
    // avail_in has 32 bits, so a larger input is taken in several passes of the loop.
    s.avail_in = static_cast<uint32_t>(std::min<size_t>(compressed.size(), UINT32_MAX));
    const uint32_t given = s.avail_in;
    s.next_out = buf;
    s.avail_out = sizeof buf;
    const int rc = isal_inflate(&s);
    compressed.remove_prefix(given - s.avail_in);
    // Running out of input or of output room is normal here: the next Feed or the next pass
    // continues.
    if (rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT && rc != ISAL_OUT_OVERFLOW)
      throw WireError(kFailed + ": " + FaultText(rc));
    const size_t produced = sizeof buf - s.avail_out;
    // Checked before the sink is called, so the sink never receives more than maxBytes_ in total.
    if (produced_ + produced > maxBytes_) throw WireError(kFailed + ": body larger than allowed");
    produced_ += produced;
    // Fewer than eight leftover bits cannot hold another whole byte, hence the limit in the test
    // below.
    ended_ = s.block_state == ISAL_BLOCK_FINISH;
    // At the end ISA-L may already hold bytes after the stream among its read-ahead bits.
    if (ended_ && s.read_in_length >= 8)
      throw WireError(kFailed + ": trailing bytes after the stream");
    if (produced != 0) sink_(std::string_view(reinterpret_cast<const char*>(buf), produced));
    // A full buffer may leave more output in the inflater for the same input.
  } while (!compressed.empty() || s.avail_out == 0);
}

void IsalInflater::Finish() {
  if (!ended_) throw WireError(kFailed + ": truncated stream");
}

}  // namespace tarko::wire
