#include "shell/startup/process_start.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "common/command_line.h"
#include "common/diagnostic_log.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace tarko::shell {
namespace {

// A self-update starts the new version while the old one still holds the instance; the new one
// waits for it to end (bounded) before it claims the instance or opens the databases.
void WaitForReplacedProcess() {
  const std::optional<std::string> replaced = platform::GetNonEmptyEnv("TARKO_REPLACES_PROCESS");
  if (!replaced) return;
  platform::UnsetEnv("TARKO_REPLACES_PROCESS");  // not passed on to programs this one starts
  try {
    if (!platform::WaitForProcessEnd(std::stoi(*replaced), std::chrono::seconds(60)))
      diag::LogError("The replaced process " + *replaced + " still runs");
  } catch (const std::exception&) {
    // not a process id: nothing to wait for
  }
}

}  // namespace

std::string AnotherInstanceText() {
  return "Another instance of " + platform::ExecutablePath() +
         " is running: a second start of it ends at once (MULTIPLE_AGENT=Y lets several run)";
}

ProcessStart BeginAgentProcess(int argc, const char* const* argv,
                               std::function<void()> bringToFront) {
  InitCommandLine(argc, argv);
  const std::string executable = platform::ExecutablePath();
  std::error_code ignored;
  std::filesystem::remove(executable + ".log.txt", ignored);

  ProcessStart start;
  start.goOn = true;
  WaitForReplacedProcess();
  if (GetCommandLineOption("MULTIPLE_AGENT", true) == "Y") return start;
  try {
    platform::InstanceClaim claim = platform::ClaimInstance(executable, std::move(bringToFront));
    if (claim.anotherInstanceRuns) {
      start.goOn = false;
      start.anotherInstanceRuns = true;
      return start;
    }
    start.instance = std::move(claim.registration);
  } catch (const std::exception& e) {
    // Without a usable registry the agent still runs; the datacenter's own lock keeps a second
    // agent of the unit from synchronizing at the same time.
    diag::LogError(e.what());
  }
  return start;
}

}  // namespace tarko::shell
