// The process's command line, captured once at start, and the reader of its NAME=VALUE options.
#pragma once

#include <string>
#include <vector>

namespace tarko {

// Keeps argv[1..argc-1] for GetCommandLineOption; call once at start, before threads run.
void InitCommandLine(int argc, const char* const* argv);
void InitCommandLine(std::vector<std::string> arguments);  // arguments without the program path
std::vector<std::string> CommandLineArguments();

// The value of option `name` (text after "NAME=", blanks and control characters trimmed), or ""
// when it is not given. Case-insensitive options match the name in any ASCII letter case and
// return the value upper-cased. The first occurrence wins.
std::string GetCommandLineOption(const std::string& name, bool caseInsensitive);
std::string GetCommandLineOption(const std::vector<std::string>& arguments, const std::string& name,
                                 bool caseInsensitive);

}  // namespace tarko
