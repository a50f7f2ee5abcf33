// ZlibInflater: DecompressBody fed in pieces, so an answer is inflated while it arrives and
// neither its compressed nor its inflated form has to be held whole. Same checks and messages:
// one complete zlib stream, nothing after it, at most maxBytes inflated.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

typedef struct z_stream_s z_stream;

namespace tarko::wire {

class ZlibInflater {
 public:
  using Sink = std::function<void(std::string_view plain)>;

  // `sink` receives the inflated bytes in pieces of at most 64 KiB.
  ZlibInflater(size_t maxBytes, Sink sink);  // throws WireError
  ~ZlibInflater();
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  // Inflates the next compressed bytes; throws WireError when they are corrupt, follow the end
  // of the stream or inflate past maxBytes.
  void Feed(std::string_view compressed);
  // Throws WireError unless the stream ended.
  void Finish();

 private:
  z_stream* zs_;
  size_t maxBytes_;
  size_t produced_ = 0;
  bool ended_ = false;
  Sink sink_;
};

}  // namespace tarko::wire
