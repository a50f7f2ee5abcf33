/*
 * Wraps POSIX sockets behind plain integer handles. Receives and sends pass through Result, which
 * reduces errno to "would block" or "failed"; SendAll repeats SendSome and polls when the socket
 * is full. WaitReadable watches a set of sockets, and the read end of a WakePipe among them lets
 * another thread end that wait. Apart from the pipe's two ends, open handles belong to the caller.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/socket_io.h"

namespace tarko::platform {
namespace {

// `text` starts zeroed, so an unknown family gives an empty address and port 0.
void AddressOf(const sockaddr_storage& a, std::string& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  } else {
    port = 0;
  }
  address = text;
}

long Result(ssize_t n) {
  if (n >= 0) return static_cast<long>(n);
  // An interrupted call moved no data, so it counts as "try again" rather than as a failure.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kSocketWouldBlock;
  return kSocketFailed;
}

}  // namespace

void SetSocketNonBlocking(int socket) {
  const int flags = fcntl(socket, F_GETFL, 0);
  fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

long ReceiveSome(int socket, char* buffer, size_t size) {
  return Result(::recv(socket, buffer, size, 0));
}

long SendSome(int socket, const char* data, size_t size) {
  const long n = Result(::send(socket, data, size, MSG_NOSIGNAL));
  // 0 would read as kSocketClosed, which is a result for receiving only.
  return n == 0 ? kSocketWouldBlock : n;
}

bool SendAll(int socket, const char* data, size_t size, int stallMilliseconds) {
  size_t sent = 0;
  while (sent < size) {
    const long n = SendSome(socket, data + sent, size - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n == kSocketFailed) return false;
    // The limit starts anew at each stall and does not bound the whole transfer. It needs a
    // non-blocking socket; on a blocking one, send itself would wait.
    pollfd p{socket, POLLOUT, 0};
    if (::poll(&p, 1, stallMilliseconds) <= 0) return false;
  }
  return true;
}

void CloseSocket(int socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

void ShutdownSending(int socket) {
  ::shutdown(socket, SHUT_WR);
}

void PeerAddress(int socket, std::string& address, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  // AF_UNSPEC steers AddressOf into its unknown branch.
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) a.ss_family = AF_UNSPEC;
  AddressOf(a, address, port);
}

void LocalAddress(int socket, std::string& address, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) a.ss_family = AF_UNSPEC;
  AddressOf(a, address, port);
}

int WaitReadable(std::vector<SocketWait>& sockets, int timeoutMilliseconds) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  for (const auto& s : sockets) fds.push_back({s.socket, POLLIN, 0});
  const int n = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
  for (size_t i = 0; i < sockets.size(); ++i) {
    // Hangups and errors count as readable, so the next receive reports them. After a timeout or a
    // failed poll each flag is cleared.
    sockets[i].readable = n > 0 && fds[i].revents != 0;
  }
  // An interrupted poll returns 0 just like a timeout, so 0 does not prove that the full time has
  // passed.
  return n > 0 ? n : 0;
}

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("Cannot create a pipe");
  read_ = fds[0];
  write_ = fds[1];
  // Drain reads until the pipe is empty and would hang there if reads blocked; Wake must likewise
  // not hang on a full pipe.
  SetSocketNonBlocking(read_);
  SetSocketNonBlocking(write_);
}

WakePipe::~WakePipe() {
  ::close(read_);
  ::close(write_);
}

void WakePipe::Wake() {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(write_, &c, 1);  // a full pipe wakes anyway
}

// Call this after a wake-up: leftover bytes keep the read end readable, and WaitReadable would
// return at once. Several wakes merge into one.
void WakePipe::Drain() {
  char buf[256];
  while (::read(read_, buf, sizeof buf) > 0) {
  }
}

// Both addresses are IPv4 in dotted form; no host name is looked up.
int ConnectTcp(const std::string& host, int port, const std::string& sourceAddress) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  if (!sourceAddress.empty()) {
    sockaddr_in local{};
    // The port stays 0, so the system picks a free local one.
    local.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress.c_str(), &local.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(s);
      return -1;
    }
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &remote.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace tarko::platform
