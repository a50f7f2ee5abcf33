#include <sys/socket.h>

#include "platform/listen_backlog.h"

namespace tarko::platform {

// listen() on a socket that already listens only changes its backlog.
bool SetListenBacklog(int socketHandle, int backlog) {
  return ::listen(socketHandle, backlog) == 0;
}

}  // namespace tarko::platform
