// Errors of the remote layer.
//   TransportError: the call did not get an answer from the gateway (no connection, dropped
//   connection, time-out, refused request, unreadable answer).
//   RemoteError: the gateway answered with a failure of its own work (an SQL error, a bad delta).
//   AccessRefusedError: the gateway refused the caller itself (HTTP 401 or 403); the message is
//   the gateway's reason.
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

class AccessRefusedError : public RemoteError {
 public:
  using RemoteError::RemoteError;
  ~AccessRefusedError() override;
};

// The HTTP statuses that refuse the caller rather than the call.
inline bool RefusesCaller(long httpStatus) {
  return httpStatus == 401 || httpStatus == 403;
}

}  // namespace tarko::remote
