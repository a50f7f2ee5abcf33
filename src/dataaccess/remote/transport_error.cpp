/*
 * Anchors the vtables of both error classes through their out-of-line destructors.
 */
#include "dataaccess/remote/transport_error.h"

namespace tarko::remote {

TransportError::~TransportError() = default;
RemoteError::~RemoteError() = default;

}  // namespace tarko::remote
