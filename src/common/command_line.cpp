/*
 * Stores the process's arguments behind a mutex and looks up NAME=VALUE options in them.
 * InitCommandLine has to run before a lookup by name alone, which otherwise finds nothing and
 * returns an empty string.
 */
#include "common/command_line.h"

#include "common/ascii_text.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko {
namespace {

Mutex commandLineMutex;
std::vector<std::string> commandLine TARKO_GUARDED_BY(commandLineMutex);

}  // namespace

void InitCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  InitCommandLine(std::move(arguments));
}

void InitCommandLine(std::vector<std::string> arguments) {
  MutexLock lock(commandLineMutex);
  commandLine = std::move(arguments);
}

// Returns a copy, so a caller can go through it without holding the mutex.
std::vector<std::string> CommandLineArguments() {
  MutexLock lock(commandLineMutex);
  return commandLine;
}

std::string GetCommandLineOption(const std::vector<std::string>& arguments, const std::string& name,
                                 bool caseInsensitive) {
  std::string prefix = name + "=";
  if (caseInsensitive) prefix = AsciiUpperCase(prefix);
  for (const std::string& argument : arguments) {
    // An argument shorter than the prefix yields a shorter head and cannot match. The "=" in the
    // prefix keeps DB from matching DBNAME=x. Upper-casing leaves lengths alone, so head.size() is
    // where the value begins.
    std::string head = argument.substr(0, prefix.size());
    if (caseInsensitive) head = AsciiUpperCase(head);
    if (head != prefix) continue;
    std::string value = TrimControlAndBlanks(argument.substr(head.size()));
    return caseInsensitive ? AsciiUpperCase(value) : value;
  }
  return {};
}

std::string GetCommandLineOption(const std::string& name, bool caseInsensitive) {
  return GetCommandLineOption(CommandLineArguments(), name, caseInsensitive);
}

}  // namespace tarko
