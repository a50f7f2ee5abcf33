#include "dataaccess/remote/transport_error.h"

namespace tarko::remote {

TransportError::~TransportError() = default;
RemoteError::~RemoteError() = default;
AccessRefusedError::~AccessRefusedError() = default;

}  // namespace tarko::remote
