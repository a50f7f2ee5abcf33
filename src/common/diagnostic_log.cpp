/*
 * Keeps one process-wide spdlog logger, which either Enable overload builds from its sinks and
 * then swaps in under gMutex. The logging calls and Flush() fetch it through Logger() and write
 * after the mutex is released. Before the first Enable they find a null pointer and do nothing.
 */
#include "common/diagnostic_log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/tcp_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::diag {
namespace {

Mutex gMutex;
std::shared_ptr<spdlog::logger> gLogger TARKO_GUARDED_BY(gMutex);
std::atomic<bool> gEnabled{false};
std::string gLogFilePath TARKO_GUARDED_BY(gMutex);

// Hands out a copy of the pointer, so a logger replaced by a later Enable lives until the caller's
// write ends, and sink output does not run under gMutex.
std::shared_ptr<spdlog::logger> Logger() {
  MutexLock lock(gMutex);
  return gLogger;
}

// "host:port" of a log viewer; nullopt when the text names none (a bad target only means no
// viewer, never a failed start).
std::optional<std::pair<std::string, int>> ParseTcpTarget(std::string_view target) {
  // The last colon splits the text, so "::1:4000" gives host "::1" and port 4000.
  const auto colon = target.rfind(':');
  if (target.empty() || colon == std::string_view::npos || colon == 0) return std::nullopt;
  int port = 0;
  const char* first = target.data() + colon + 1;
  const char* last = target.data() + target.size();
  auto [ptr, ec] = std::from_chars(first, last, port);
  // Comparing ptr with last rejects trailing characters: "viewer:80x" parses as 80 but stops at
  // the x. An empty port already fails in from_chars.
  if (ec != std::errc() || ptr != last || port <= 0 || port > 65535) return std::nullopt;
  return std::pair{std::string(target.substr(0, colon)), port};
}

}  // namespace

void Enable(std::string_view processName, std::string_view tcpTarget) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  if (auto target = ParseTcpTarget(tcpTarget)) {
    spdlog::sinks::tcp_sink_config cfg(target->first, target->second);
    // With a lazy connection the sink's constructor does not connect; the first write does.
    cfg.lazy_connect = true;
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::tcp_sink_mt>(cfg));
    } catch (const std::exception&) {
      // A viewer that is not there must not stop the agent.
    }
  }
  auto logger =
      std::make_shared<spdlog::logger>(std::string(processName), sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::debug);
  MutexLock lock(gMutex);
  gLogger = logger;
  gEnabled = true;
}

bool Enabled() {
  return gEnabled.load();
}

void Enable(const DiagnosticLogSettings& settings) {
  std::vector<spdlog::sink_ptr> sinks;
  // When no sink is configured the logger is still installed, and its records go nowhere.
  if (settings.toStderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  std::string path;
  if (!settings.folder.empty()) {
    path = settings.folder + "/" + settings.fileName;
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          path, settings.maxFileBytes, settings.maxFiles));
    } catch (const std::exception&) {
      path.clear();  // a folder that cannot be written must not stop the agent
    }
  }
  if (!settings.tcpHost.empty() && settings.tcpPort > 0 && settings.tcpPort <= 65535) {
    spdlog::sinks::tcp_sink_config cfg(settings.tcpHost, settings.tcpPort);
    cfg.lazy_connect = true;
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::tcp_sink_mt>(cfg));
    } catch (const std::exception&) {
    }
  }
  auto logger = std::make_shared<spdlog::logger>(settings.processName, sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::debug);
  // Messages and errors are flushed as they are written; the debug-level Enter and Leave records
  // may stay buffered until the next such flush or a call to Flush().
  logger->flush_on(spdlog::level::info);
  MutexLock lock(gMutex);
  gLogger = logger;
  gLogFilePath = path;
  gEnabled = true;
}

std::string LogFilePath() {
  MutexLock lock(gMutex);
  return gLogFilePath;
}

void Flush() {
  if (auto l = Logger()) l->flush();
}

void LogMessage(std::string_view text) {
  // The text is passed as an argument and not as the format string, so braces in it are printed as
  // they stand.
  if (auto l = Logger()) l->info("{}", text);
}
void LogError(std::string_view text) {
  if (auto l = Logger()) l->error("{}", text);
}
void EnterMethod(std::string_view name) {
  if (auto l = Logger()) l->debug("Enter {}", name);
}
void LeaveMethod(std::string_view name) {
  if (auto l = Logger()) l->debug("Leave {}", name);
}

}  // namespace tarko::diag
