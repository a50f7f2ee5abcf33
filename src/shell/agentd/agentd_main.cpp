// tarko-agentd: the agent's engine without a window, for servers and CI. Status lines go to
// standard output. `--once` runs one cycle and exits with a code that says how it went
// (exit_codes.h); otherwise it runs until SIGTERM or SIGINT, then stops its workers and exits 0.
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_conventions.h"
#include "common/command_line.h"
#include "common/diagnostic_log.h"
#include "platform/termination_signal.h"
#include "shell/agentd/daemon_status_view.h"
#include "shell/agentd/exit_codes.h"
#include "shell/startup/agent_startup.h"
#include "shell/startup/auxiliary_workers.h"
#include "shell/startup/process_start.h"
#include "sync/tarko_dw_sync_thread.h"

namespace {

using namespace tarko;
using namespace tarko::shell;

// One limit for all workers together: StopWorkers turns it into a single deadline, not 30 seconds
// for each.
constexpr auto kStopTimeout = std::chrono::seconds(30);
constexpr auto kReconnectPause = std::chrono::milliseconds(1000);

// Returns 0 when the option is absent, which AgentStartup::LocalSettings turns into 3306. The
// exception for unreadable text passes through Run to main and becomes exit code 2.
unsigned LocalPortOption() {
  const std::string port = GetCommandLineOption("MYSQL_PORT", false);
  if (port.empty()) return 0;
  try {
    return static_cast<unsigned>(std::stoul(port));
  } catch (const std::exception&) {
    throw std::runtime_error("MYSQL_PORT is not a port number: " + port);
  }
}

int Fail(int code, const std::string& reason) {
  std::cerr << reason << '\n';
  return code;
}

int Run(bool once) {
  DaemonStatusView view(std::cout);
  std::atomic<bool> stopRequested{false};
  std::string lastConnectError;
  AgentStartupOptions options;
  options.statusView = &view;
  options.runOnce = once;
  AddAuxiliaryWorkers(options);
  options.localPort = LocalPortOption();
  options.onLocalConnectFailure = [&](const std::string& error) {
    lastConnectError = error;
    view.AddStatusLine({status::FormatStatusTime(std::chrono::system_clock::now()), "E",
                        "MySQL error : " + error});
    if (once) return false;
    if (platform::WaitForTerminationSignal(kReconnectPause)) {
      stopRequested = true;
      return false;
    }
    return true;
  };

  AgentStartup startup(options);
  if (!startup.LoadConfiguration()) return Fail(kExitNoConfiguration, NoConfigurationFileText());
  if (!startup.StartWorkers()) {
    if (stopRequested) return kExitOk;
    const char* what = startup.LocalDatabaseUnusable() ? "Local database unusable: "
                                                       : "Local database unreachable: ";
    return Fail(kExitLocalDatabaseUnreachable, what + lastConnectError);
  }

  sync::TTarkoDWSyncThread* engine = startup.SyncThread();
  bool signalled = false;
  // With --once the end of the cycle is noticed within 20 ms: the run's time is the cycle's.
  const auto poll = std::chrono::milliseconds(once ? 20 : 200);
  while (!signalled && !(once && engine->Finished()))
    signalled = platform::WaitForTerminationSignal(poll);
  const sync::CycleOutcome outcome = engine->LastCycleOutcome();
  const std::string error = engine->LastCycleError();
  const std::vector<sync::TableFailure> notSynchronized = engine->TablesNotSynchronized();
  if (signalled) diag::LogMessage("Termination requested; stopping the workers");
  const bool stopped = startup.StopWorkers(kStopTimeout);
  diag::Flush();
  if (!stopped) std::cerr << "Some workers did not stop in time\n";
  if (!once) return kExitOk;
  if (signalled && outcome == sync::CycleOutcome::None)
    return Fail(kExitCycleFailed, "Stopped before the cycle finished");
  const OnceResult result = OnceResultOf(outcome, error, notSynchronized);
  if (result.code != kExitOk) std::cerr << result.reason << '\n';
  return result.code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::BlockTerminationSignals();
  bool once = false;
  std::vector<std::string> agentOptions;
  auto app = cli::MakeApp("tarko-agentd",
                          "The agent without a window: status lines on standard output; runs "
                          "until SIGTERM or SIGINT unless --once.");
  app->add_flag("--once", once, "run one cycle and exit with a code that says how it went");
  cli::AddNameValueOptions(*app, agentOptions,
                           "the agent's options (MYSQL_IP=, MYSQL_DATABASE=, MYSQL_USER=, "
                           "TABLELIST=, ...), MYSQL_PORT= (local server port), DIAG_LOG_HOST= / "
                           "DIAG_LOG_PORT= (log viewer)");
  app->footer(
      "Exit codes: 0 done or stopped on request, 2 usage error, no configuration file or a bad\n"
      "value in it; with --once: 3 access refused, 4 datacenter unreachable, 5 local database\n"
      "unreachable or unusable, 6 agent lock held elsewhere, 7 the cycle failed, 8 some tables\n"
      "failed; 9 another instance of this executable runs (docs/agent-cycle.md).");
  if (const std::optional<int> done =
          cli::Parse(*app, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr))
    return *done;
  ProcessStart start = BeginAgentProcess(argc, argv, {});
  if (start.anotherInstanceRuns) return Fail(kExitAnotherInstance, AnotherInstanceText());
  if (!start.goOn) return start.exitCode;
  try {
    return Run(once);
  } catch (const std::exception& e) {
    return Fail(kExitNoConfiguration, e.what());
  }
}
