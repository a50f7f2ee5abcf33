// Errors of the remote layer.
//   TransportError: the call did not get an answer from the gateway (no connection, dropped
//   connection, time-out, refused request, unreadable answer).
//   RemoteError: the gateway answered with a failure of its own work (an SQL error, a bad delta).
// The retry rules treat them differently from each other and from a null answer.
#pragma once

#include <stdexcept>

namespace tarko::remote {

class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~TransportError() override;
};

class RemoteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~RemoteError() override;
};

}  // namespace tarko::remote
