// DatabaseUnavailableError: the datacenter's database, not the unit's statement, failed.
#pragma once

#include <stdexcept>

namespace tarko::datacenter {

// The datacenter's database did not really answer the unit's statement (the connection to it
// lost or refused, a deadlock, a lock wait time-out, a cluster node not ready): answered as
// HTTP 503 with this reason, which every agent tries again later, unlike a CallError.
class DatabaseUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tarko::datacenter
