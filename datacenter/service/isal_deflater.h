// IsalDeflater: a zlib container written in pieces by ISA-L's deflate, which on the gateway's
// dataset texts runs about four times as fast as zlib at level 1 for a body no larger. Any zlib
// decoder reads it, so the agents inflate it as before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wire/body_deflater.h"

struct isal_zstream;

namespace tarko::datacenter {

class IsalDeflater : public wire::BodyDeflater {
 public:
  explicit IsalDeflater(int level);  // 0..3; throws wire::WireError
  ~IsalDeflater() override;
  IsalDeflater(const IsalDeflater&) = delete;
  IsalDeflater& operator=(const IsalDeflater&) = delete;

  void Feed(std::string_view plain, std::string& out) override;
  void Finish(std::string& out) override;

 private:
  void Run(std::string_view plain, bool last, std::string& out);

  std::unique_ptr<isal_zstream> zs_;
  std::vector<uint8_t> levelBuffer_;
  bool finished_ = false;
};

}  // namespace tarko::datacenter
