// Non-blocking socket input and output for the gateway's own connection handling (the HTTP
// library accepts; the gateway reads whole requests before a worker thread sees them), and a
// plain TCP client for tests that must hold connections open or send raw bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarko::platform {

// Results of ReceiveSome / SendSome besides a byte count.
inline constexpr long kSocketClosed = 0;
inline constexpr long kSocketWouldBlock = -1;
inline constexpr long kSocketFailed = -2;

void SetSocketNonBlocking(int socket);
// Bytes received (>0), kSocketClosed at the peer's end of stream, kSocketWouldBlock, or
// kSocketFailed.
long ReceiveSome(int socket, char* buffer, size_t size);
// Bytes sent (>0), kSocketWouldBlock or kSocketFailed; never raises SIGPIPE.
long SendSome(int socket, const char* data, size_t size);
// Sends everything, waiting up to `stallMilliseconds` each time the socket cannot take more;
// false when it failed or stalled that long.
bool SendAll(int socket, const char* data, size_t size, int stallMilliseconds);
void CloseSocket(int socket);
// Ends this side's sending (the peer reads end of stream) while receiving goes on.
void ShutdownSending(int socket);
// "a.b.c.d" (or an IPv6 text) and port of the peer / of this end; empty and 0 when unknown.
void PeerAddress(int socket, std::string& address, int& port);
void LocalAddress(int socket, std::string& address, int& port);

struct SocketWait {
  int socket;
  bool readable = false;  // out: data, end of stream or an error waits
};
// Waits until one of the sockets is readable or `timeoutMilliseconds` passed (-1: no limit);
// returns how many are readable.
int WaitReadable(std::vector<SocketWait>& sockets, int timeoutMilliseconds);

// A pipe that wakes a thread waiting in WaitReadable from another thread.
class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  int readEnd() const { return read_; }
  void Wake();
  void Drain();

 private:
  int read_ = -1;
  int write_ = -1;
};

// A blocking TCP connection to `host`:`port` from `sourceAddress` (empty: any); -1 on failure.
int ConnectTcp(const std::string& host, int port, const std::string& sourceAddress = {});

}  // namespace tarko::platform
