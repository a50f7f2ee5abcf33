// CallError: the one failure of the gateway's work that is the unit's to read.
#pragma once

#include <stdexcept>

namespace tarko::datacenter {

// An error of the gateway's work (SQL, a bad delta, a database the unit may not use), answered
// to the caller as a remote exception with this message.
class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tarko::datacenter
