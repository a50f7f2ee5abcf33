// WireError: a malformed, truncated, oversized or unauthenticated message on the datacenter link.
#pragma once

#include <stdexcept>

namespace tarko::wire {

class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~WireError() override;
};

}  // namespace tarko::wire
