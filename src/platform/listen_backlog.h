// Listening sockets of the datacenter gateway: the HTTP library listens with a backlog of 5,
// which a burst of agents connecting at once overflows; the gateway raises it after binding.
#pragma once

namespace tarko::platform {

// Sets the accept-queue length of an already listening socket; false when the system refused.
bool SetListenBacklog(int socketHandle, int backlog);

}  // namespace tarko::platform
