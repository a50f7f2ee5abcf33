// This process and the programs it starts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarko::platform {

// Full path of the running executable.
std::string ExecutablePath();
int CurrentProcessId();

// Starts a program with the given arguments (argument 0 is the path) and the current
// environment, without waiting. Returns its process id; throws std::runtime_error when it cannot
// be started.
int StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// Waits up to `timeout` for a program started by StartProgram; its exit code (128 + signal when
// a signal ended it), or nullopt when it still runs.
std::optional<int> WaitForProgram(int processId, std::chrono::milliseconds timeout);

struct ProgramResult {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs a program to its end, feeding `input` to its standard input and collecting its output.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& input = {});

}  // namespace tarko::platform
