// ZlibDeflater: one zlib container (the same as CompressBody's) written in pieces, so a long body
// is compressed while it is produced and sent, without holding it whole.
#pragma once

#include <string>
#include <string_view>

#include "wire/body_deflater.h"

typedef struct z_stream_s z_stream;

namespace tarko::wire {

class ZlibDeflater : public BodyDeflater {
 public:
  explicit ZlibDeflater(int level);  // 0..9, -1 the default; throws WireError
  ~ZlibDeflater() override;
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  void Feed(std::string_view plain, std::string& out) override;
  void Finish(std::string& out) override;

 private:
  void Run(std::string_view plain, int flush, std::string& out);

  z_stream* zs_;
};

}  // namespace tarko::wire
