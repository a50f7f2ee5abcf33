// ZlibDeflater: one zlib container (the same as CompressBody's) written in pieces, so a long body
// is compressed while it is produced and sent, without holding it whole.
#pragma once

#include <string>
#include <string_view>

typedef struct z_stream_s z_stream;

namespace tarko::wire {

class ZlibDeflater {
 public:
  explicit ZlibDeflater(int level);  // 0..9, -1 the default; throws WireError
  ~ZlibDeflater();
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  // Compresses `plain` and appends what zlib gives out to `out`.
  void Feed(std::string_view plain, std::string& out);
  // Ends the stream (header, data and Adler-32 complete in `out` after it).
  void Finish(std::string& out);

 private:
  void Run(std::string_view plain, int flush, std::string& out);

  z_stream* zs_;
};

}  // namespace tarko::wire
