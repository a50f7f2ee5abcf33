#include "shell/startup/process_start.h"

#include <filesystem>
#include <stdexcept>

#include "common/command_line.h"
#include "common/diagnostic_log.h"
#include "platform/process.h"

namespace tarko::shell {

ProcessStart BeginAgentProcess(int argc, const char* const* argv,
                               std::function<void()> bringToFront) {
  InitCommandLine(argc, argv);
  const std::string executable = platform::ExecutablePath();
  std::error_code ignored;
  std::filesystem::remove(executable + ".log.txt", ignored);

  ProcessStart start;
  start.goOn = true;
  if (GetCommandLineOption("MULTIPLE_AGENT", true) == "Y") return start;
  try {
    platform::InstanceClaim claim = platform::ClaimInstance(executable, std::move(bringToFront));
    if (claim.anotherInstanceRuns) {
      start.goOn = false;
      start.exitCode = 0;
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
