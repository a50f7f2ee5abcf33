// BodyDeflater: one zlib container written in pieces, so a long body is compressed while it is
// produced and sent. Implementations differ in speed and size only; any zlib decoder reads what
// each of them writes.
#pragma once

#include <string>
#include <string_view>

namespace tarko::wire {

class BodyDeflater {
 public:
  virtual ~BodyDeflater() = default;

  // Compresses `plain` and appends what comes out to `out`.
  virtual void Feed(std::string_view plain, std::string& out) = 0;
  // Ends the stream (header, data and Adler-32 complete in `out` after it).
  virtual void Finish(std::string& out) = 0;
};

}  // namespace tarko::wire
