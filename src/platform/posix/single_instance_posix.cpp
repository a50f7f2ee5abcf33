// Registry on POSIX: per user, a folder of lock files and unix sockets, one pair per executable.
// The flock on "<key>.lock" marks the live instance (the system drops it when the process dies,
// so no stale entry survives a crash); the running instance listens on "<key>.sock" for the
// hand-over message of later starts.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/single_instance.h"

namespace tarko::platform {
namespace {

// sizeof includes the NUL, so the sender subtracts 1 and puts six bytes on the wire.
constexpr char kFrontMessage[] = "front\n";

// Sole owner of a descriptor, with -1 for none. A move empties the source, so the descriptor is
// closed once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    // Without this test, moving onto itself would close the descriptor it should keep.
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Takes the reason from errno, so checks without a failed system call behind them set errno first.
std::runtime_error RegistryError(const std::string& what) {
  return std::runtime_error("Instance registry: " + what + ": " + std::strerror(errno));
}

// A folder only this user can write to, so no one else can squat on our names.
std::string RegistryFolder() {
  std::string folder;
  if (auto custom = GetNonEmptyEnv("TARKO_RUNTIME_DIR"))
    folder = *custom;
  else if (auto runtime = GetNonEmptyEnv("XDG_RUNTIME_DIR"))
    folder = *runtime + "/tarko";
  else
    folder = "/tmp/tarko-" + std::to_string(::getuid());
  // Only the last path level is created, so the parent must exist. A folder already there goes on
  // to the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw RegistryError(folder);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test.
  if (::lstat(folder.c_str(), &info) != 0) throw RegistryError(folder);
  // 022 covers the write bits of group and others: mode 0755 passes, 0775 is refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 022) != 0) {
    errno = EPERM;
    throw RegistryError(folder + " is not a private folder of this user");
  }
  return folder;
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its NUL must both fit; a path as long as sun_path itself is already refused.
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    throw RegistryError(path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// False on timeout and on error alike. A hangup gives true, so the recv that follows must handle 0
// bytes.
bool WaitReadable(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
}

// The live registration: the held lock, the listening socket and a thread answering later starts.
// The thread works on `this`, so the object must stay in place until the thread is joined.
class PosixRegistration : public InstanceRegistration {
 public:
  PosixRegistration(Fd lock, Fd listener, std::string socketPath, std::function<void()> onFront)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        socketPath_(std::move(socketPath)),
        onFront_(std::move(onFront)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw RegistryError("pipe");
    stopRead_ = Fd(fds[0]);
    stopWrite_ = Fd(fds[1]);
    // Started last, because the thread at once uses the listener, the stop pipe and the callback.
    thread_ = std::thread([this] { Listen(); });
  }

  // The byte makes stopRead_ readable and so ends Listen's unlimited poll; the join then waits for
  // a callback still running. The callback must not destroy this object, as the thread would then
  // join itself.
  ~PosixRegistration() override {
    (void)!::write(stopWrite_.get(), "x", 1);
    thread_.join();
    ::unlink(socketPath_.c_str());  // still ours: the lock is released only below
  }

  PosixRegistration(const PosixRegistration&) = delete;
  PosixRegistration& operator=(const PosixRegistration&) = delete;

 private:
  void Listen() {
    for (;;) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stop comes first, so a waiting client does not delay the shutdown.
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0)
        Serve(Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)));
    }
  }

  // Clients are served one after another; the 2 s limit keeps a silent one from holding up the
  // rest. A failed accept arrives here as -1 and is dropped.
  void Serve(Fd client) {
    if (client.get() < 0 || !WaitReadable(client.get(), 2000)) return;
    // At most 15 bytes go into the zeroed buffer, so strcmp finds a terminator.
    char buffer[16] = {};
    ssize_t n = ::recv(client.get(), buffer, sizeof buffer - 1, 0);
    if (n <= 0 || std::strcmp(buffer, kFrontMessage) != 0) return;
    // The reply follows the callback, even one that threw. A callback longer than 3 s outlasts the
    // wait in TryHandOver.
    if (onFront_) {
      try {
        onFront_();
      } catch (...) {  // the front end's trouble must not end the registry
      }
    }
    (void)!::send(client.get(), "ok\n", 3, MSG_NOSIGNAL);
  }

  // Declared first and so destroyed last: the listener is closed before another process can get
  // the lock.
  Fd lock_;
  Fd listener_;
  std::string socketPath_;
  std::function<void()> onFront_;
  Fd stopRead_;
  Fd stopWrite_;
  std::thread thread_;
};

// Call only while holding the lock, since it removes the socket file at this path even if an
// instance is using it.
Fd Listen(const std::string& socketPath) {
  ::unlink(socketPath.c_str());  // left by an instance that died
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) throw RegistryError("socket");
  sockaddr_un address = SocketAddress(socketPath);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 8) != 0)
    throw RegistryError(socketPath);
  return fd;
}

// True once any reply arrives; its content is not examined. False covers a missing listener as
// well as a silent one, and HandOver retries both.
bool TryHandOver(const std::string& socketPath) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  sockaddr_un address = SocketAddress(socketPath);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  const size_t length = sizeof kFrontMessage - 1;
  if (::send(fd.get(), kFrontMessage, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length))
    return false;
  char reply[4];
  return WaitReadable(fd.get(), 3000) && ::recv(fd.get(), reply, sizeof reply, 0) > 0;
}

// The running instance may hold its lock a moment before it listens; try for a few seconds.
void HandOver(const std::string& socketPath) {
  // The last attempt may start just before the deadline and wait 3 s for its reply, so the call
  // can take about 6 s.
  const uint64_t deadline = MonotonicMilliseconds() + 3000;
  while (!TryHandOver(socketPath) && MonotonicMilliseconds() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

InstanceClaim ClaimInstance(const std::string& executablePath,
                            std::function<void()> onBringToFront) {
  const std::string base = RegistryFolder() + "/" + InstanceKey(executablePath);
  // Close-on-exec matters for the lock: a started program that inherited this descriptor would
  // keep the flock after this process ended. The file itself may remain, as only the flock marks a
  // live instance.
  Fd lock(::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) throw RegistryError(base + ".lock");
  InstanceClaim claim;
  // LOCK_NB fails with EWOULDBLOCK instead of waiting when another instance holds the lock; other
  // errors mean the registry is unusable.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) throw RegistryError(base + ".lock");
    HandOver(base + ".sock");
    claim.anotherInstanceRuns = true;
    return claim;
  }
  Fd listener = Listen(base + ".sock");
  // The lock moves into the registration, so the path stays claimed for as long as the caller
  // keeps that object.
  claim.registration = std::make_unique<PosixRegistration>(
      std::move(lock), std::move(listener), base + ".sock", std::move(onBringToFront));
  return claim;
}

}  // namespace tarko::platform
