// IsalInflater: DecompressBody fed in pieces, so an answer is inflated while it arrives and
// neither its compressed nor its inflated form has to be held whole. Same checks and messages:
// one complete zlib stream (its Adler-32 checked), nothing after it, at most maxBytes inflated.
// ISA-L's inflate reads any zlib stream and on the gateway's answers runs about three times as
// fast as zlib's, which set the pace of a large read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

struct inflate_state;

namespace tarko::wire {

class IsalInflater {
 public:
  using Sink = std::function<void(std::string_view plain)>;

  // `sink` receives the inflated bytes in pieces of at most 64 KiB.
  IsalInflater(size_t maxBytes, Sink sink);
  ~IsalInflater();
  IsalInflater(const IsalInflater&) = delete;
  IsalInflater& operator=(const IsalInflater&) = delete;

  // Inflates the next compressed bytes; throws WireError when they are corrupt, follow the end
  // of the stream or inflate past maxBytes.
  void Feed(std::string_view compressed);
  // Throws WireError unless the stream ended.
  void Finish();

 private:
  std::unique_ptr<inflate_state> state_;
  size_t maxBytes_;
  size_t produced_ = 0;
  bool ended_ = false;
  Sink sink_;
};

}  // namespace tarko::wire
