/*
 * Starts, watches and ends programs with posix_spawn and waitpid. Both StartProgram forms and
 * RunProgram launch through Spawn; the first two return at once with a process id that
 * WaitForProgram polls and reaps, while RunProgram connects three pipes, exchanges data in Pump
 * and reaps the child itself. A child's status can be collected only once, so a single caller
 * should own the wait for it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"

extern char** environ;

namespace tarko::platform {
namespace {

// Owns the spawn file actions, so they are destroyed even when Spawn throws. A copy would destroy
// the same object twice.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

int Spawn(const std::string& path, const std::vector<std::string>& arguments,
          posix_spawn_file_actions_t* actions, char* const* environment = environ) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers refer to the caller's strings, which outlive the call; posix_spawn wants char*
  // but does not modify them.
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), environment);
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) throw std::runtime_error("Cannot start " + path + ": " + std::strerror(rc));
  return pid;
}

// Exit code 3 gives 3; a child ended by SIGKILL (9) gives 128 + 9 = 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Owns both ends of a pipe. An end set to -1 is closed, which makes closing twice harmless and
// serves as Pump's test for work left.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Without close-on-exec the child would also inherit the write end of its own input and never
    // see end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("Cannot create a pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Moves input into the child and its two outputs out until all three are done.
void Pump(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProgramResult& result) {
  size_t written = 0;
  // With nothing to send, the child must see end of input at once.
  if (input.empty()) in.CloseWrite();
  std::array<char, 8192> buffer{};
  while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
    // poll skips negative descriptors, so closed ends can keep their fixed slots.
    std::array<pollfd, 3> fds{
        {{in.write, POLLOUT, 0}, {out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in.write >= 0 && fds[0].revents != 0) {
      ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write, such as to a child that closed its input, ends only the input side; output
      // is still collected.
      if (n < 0 || written == input.size()) in.CloseWrite();
    }
    for (auto [fd, pipe, text] :
         {std::tuple{fds[1], &out, &result.output}, std::tuple{fds[2], &err, &result.errors}}) {
      // A hangup sets revents too: the reads then take what is left until one returns 0, which
      // closes this end.
      if (pipe->read < 0 || fd.revents == 0) continue;
      ssize_t n = ::read(pipe->read, buffer.data(), buffer.size());
      if (n > 0)
        text->append(buffer.data(), static_cast<size_t>(n));
      else
        pipe->CloseRead();
    }
  }
}

}  // namespace

std::string ExecutablePath() {
  std::array<char, PATH_MAX + 1> buffer{};
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (n <= 0) return {};
  // readlink writes no terminator, so the length comes from its result.
  return std::string(buffer.data(), static_cast<size_t>(n));
}

int CurrentProcessId() {
  return static_cast<int>(::getpid());
}

int StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
  return Spawn(path, arguments, nullptr);
}

int StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
  std::vector<std::string> entries;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    // With LANG=C inherited and LANG=de added, only LANG=de reaches the child.
    for (const auto& added : environment) replaced = replaced || nameOf(added) == nameOf(entry);
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  // Pointers are taken only once `entries` is complete, since a later insertion could move the
  // strings and leave them dangling.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return Spawn(path, arguments, nullptr, envp.data());
}

bool ProcessExists(int processId) {
  // kill reads 0 and negative ids as process groups, not as one process.
  if (processId <= 0) return false;
  // Signal 0 delivers nothing and only checks; EPERM means the process exists but may not be
  // signalled by us.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool WaitForProcessEnd(int processId, std::chrono::milliseconds timeout) {
  const uint64_t deadline = MonotonicMilliseconds() + static_cast<uint64_t>(timeout.count());
  for (;;) {
    // A child of ours would stay a zombie (and "exist") until reaped.
    int status = 0;
    (void)::waitpid(static_cast<pid_t>(processId), &status, WNOHANG);
    if (!ProcessExists(processId)) return true;
    if (MonotonicMilliseconds() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void EndProcessNow(int exitCode) {
  std::_Exit(exitCode);
}

std::optional<int> WaitForProgram(int processId, std::chrono::milliseconds timeout) {
  const uint64_t deadline = MonotonicMilliseconds() + static_cast<uint64_t>(timeout.count());
  for (;;) {
    int status = 0;
    pid_t rc = ::waitpid(processId, &status, WNOHANG);
    if (rc == processId) return DecodeStatus(status);
    // There is no such child to reap, for example because an earlier call already collected its
    // status.
    if (rc < 0 && errno != EINTR) return -1;
    if (MonotonicMilliseconds() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& input) {
  Pipe in, out, err;
  // The copies made by dup2 lose close-on-exec, so the child keeps 0, 1 and 2 while the original
  // pipe ends close.
  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), in.read, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write, 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write, 2);
  int pid = Spawn(path, arguments, actions.get());
  // The parent drops its copies of the child's ends; while it held a write end, Pump would never
  // reach end of stream on that pipe.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  ProgramResult result;
  // A child that stops reading must not end us with SIGPIPE: block it in this thread only and
  // swallow the one a failed write leaves pending.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  Pump(in, out, err, input, result);
  // The zero timeout only polls. This has to come before the old mask returns, or a pending
  // SIGPIPE would be delivered then.
  timespec noWait{};
  while (::sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = DecodeStatus(status);
  return result;
}

}  // namespace tarko::platform
