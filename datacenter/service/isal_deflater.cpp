/*
 * Compresses a body piece by piece into one zlib stream, appending the result to the caller's
 * string. Feed and Finish both go through Run, which drives a single library state kept across
 * calls, so pieces must be fed in order. Once Finish has written the trailer, feeding further
 * bytes throws.
 */
#include "datacenter/service/isal_deflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>

#include "wire/wire_error.h"

namespace tarko::datacenter {
namespace {

constexpr size_t kChunk = 64 * 1024;

size_t LevelBufferBytes(int level) {
  switch (level) {
    case 0:
      return 0;
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    case 3:
      return ISAL_DEF_LVL3_DEFAULT;
    default:
      throw wire::WireError("Body compression level must be 0 to 3");
  }
}

}  // namespace

IsalDeflater::IsalDeflater(int level)
    : zs_(std::make_unique<isal_zstream>()), levelBuffer_(LevelBufferBytes(level)) {
  isal_deflate_init(zs_.get());
  zs_->level = static_cast<uint32_t>(level);
  // Level 0 needs no work buffer and gets a null pointer of size 0. For the other levels the
  // stream keeps this raw pointer, so levelBuffer_ must not be resized afterwards.
  zs_->level_buf = levelBuffer_.empty() ? nullptr : levelBuffer_.data();
  zs_->level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
  zs_->gzip_flag = IGZIP_ZLIB;
  zs_->flush = NO_FLUSH;
}

IsalDeflater::~IsalDeflater() = default;

void IsalDeflater::Feed(std::string_view plain, std::string& out) {
  while (!plain.empty()) {
    // avail_in holds 32 bits, so a longer view is split rather than truncated.
    const size_t n = std::min<size_t>(plain.size(), UINT32_MAX);
    Run(plain.substr(0, n), false, out);
    plain.remove_prefix(n);
  }
}

void IsalDeflater::Finish(std::string& out) {
  if (!finished_) Run({}, true, out);
  finished_ = true;
}

void IsalDeflater::Run(std::string_view plain, bool last, std::string& out) {
  if (finished_) throw wire::WireError("Body compression failed: the stream has ended");
  zs_->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(plain.data()));
  zs_->avail_in = static_cast<uint32_t>(plain.size());
  zs_->end_of_stream = last ? 1 : 0;
  // The library stops when the input is used up or the output is full; at the end, only once
  // the trailer is out.
  for (;;) {
    const size_t at = out.size();
    out.resize(at + kChunk);
    zs_->next_out = reinterpret_cast<uint8_t*>(out.data() + at);
    zs_->avail_out = static_cast<uint32_t>(kChunk);
    const int rc = isal_deflate(zs_.get());
    // Cuts off the unwritten tail: 70000 bytes of output take a full 65536-byte chunk, then 4464
    // bytes of a second.
    out.resize(at + kChunk - zs_->avail_out);
    if (rc != COMP_OK) throw wire::WireError("Body compression failed");
    // A full chunk may leave output pending inside the library, so used-up input alone does not
    // end the loop.
    const bool inputUsed = zs_->avail_in == 0 && zs_->avail_out > 0;
    if (last ? zs_->internal_state.state == ZSTATE_END : inputUsed) return;
  }
}

}  // namespace tarko::datacenter
