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

// Like StartProgram, with `environment` ("NAME=VALUE" entries) added to the current environment,
// replacing variables of the same name.
int StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);

// Whether a process with this id still exists (ours or not).
bool ProcessExists(int processId);
// Waits up to `timeout` for any process (not only one we started) to be gone; true when it is.
bool WaitForProcessEnd(int processId, std::chrono::milliseconds timeout);

// Ends this process at once with `exitCode`: no destructors run and other threads are not asked
// to stop (the self-update's hand-over to the next version).
[[noreturn]] void EndProcessNow(int exitCode);

struct ProgramResult {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs a program to its end, feeding `input` to its standard input and collecting its output.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& input = {});

}  // namespace tarko::platform
