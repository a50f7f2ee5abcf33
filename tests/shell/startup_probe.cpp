// A stand-in agent for the process-start tests: runs the real start routine, then acts as the
// running instance. Markers in $TARKO_PROBE_DIR tell the test what happened:
//   running-<pid>  this process went on past the start
//   front-<pid>    a later start handed over to this process
// It ends with exit code 7 once the file "stop" appears there (or after 30 s).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "shell/startup/process_start.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir = tarko::platform::GetEnv("TARKO_PROBE_DIR").value_or(".");
  const std::string pid = std::to_string(tarko::platform::CurrentProcessId());
  auto start = tarko::shell::BeginAgentProcess(
      argc, argv, [&] { std::ofstream(dir / ("front-" + pid)) << "front"; });
  if (start.anotherInstanceRuns) return 9;  // as the front ends end then
  if (!start.goOn) return start.exitCode;
  std::ofstream(dir / ("running-" + pid)) << "running";
  for (int i = 0; i < 3000 && !fs::exists(dir / "stop"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 7;
}
