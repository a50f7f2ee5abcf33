// Command-line handling shared by the tarko-packet commands that take options.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarko::tools {

// Takes the argument after the current option; UsageError "--x needs a value" when none is left.
using OptionValue = std::function<const std::string&()>;
// Handles one "--" option; returns false for an option the command does not know.
using OptionHandler = std::function<bool(const std::string& option, const OptionValue& value)>;

// Walks `args` in order: every argument starting with "--" goes to `handler` (UsageError
// "Unknown option --x" when it returns false); the others are returned in order.
std::vector<std::string> ParseOptions(const std::vector<std::string>& args,
                                      const OptionHandler& handler);

// One line of `in` without its line end (LF or CR LF); for secrets piped on standard input.
std::string ReadInputLine(std::istream& in);

}  // namespace tarko::tools
