// The command-line conventions every program keeps, on top of one option parser (CLI11):
// -h/--help on the program and on every subcommand prints usage to standard output and exits 0;
// --version prints the build's version and exits 0; a usage error is one line on standard error
// (the problem and where to find the usage) and exits 2; a runtime failure exits 1 unless the
// program documents a code of its own.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarko::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command line the program cannot use, found after the parser has accepted it (a wrong
// combination, a value of the wrong form). Reported like a parser error.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// "<program> <version>", the version the agent reports.
std::string VersionText(const std::string& program);

// An app named `program` with -h/--help and --version; subcommands added later get their own
// -h/--help.
std::unique_ptr<CLI::App> MakeApp(const std::string& program, const std::string& description);

// The deepest subcommand the parsed command line chose (the app itself when none).
const CLI::App& ChosenCommand(const CLI::App& app);

// Prints the one line of a usage error for the command line `app` parsed and returns kExitUsage:
// "<program> <subcommand...>: <problem> (see '<program> <subcommand...> --help')".
int ReportUsageError(const CLI::App& app, const std::string& problem, std::ostream& err);
// The same line for `commandPath` ("tarko-packet remote-query"), before anything is parsed.
int ReportUsageError(const std::string& commandPath, const std::string& problem, std::ostream& err);

// Parses `args` (without the program path). Returns the exit code when the process should end
// now: help or version printed to `out` (0), or a usage error to `err` (2); nullopt to go on.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                         std::ostream& err);

// Parse, then `body`; a UsageError from `body` is reported like a parser error. Other exceptions
// pass to the caller, which reports them as runtime failures in its own words.
int ParseAndRun(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, const std::function<int()>& body);

// Throws UsageError(message) for an argument that begins with one of `prefixes` and is not one
// of the options `allowed` (alone or as "--option=value"). Run before parsing, so no secret value
// is ever echoed: secrets never travel on a command line, where other users of the machine can read
// them.
void RefuseSecretOptions(const std::vector<std::string>& args,
                         const std::vector<std::string>& prefixes,
                         const std::vector<std::string>& allowed, const std::string& message);

// The agent's start-up options ("NAME=VALUE") as the positionals of `app`, collected into `sink`
// only to be checked and shown in the usage: the agent's own reader (common/command_line.h)
// matches them in the whole command line, by its own rules. With `checked`, an argument without
// "=" is a usage error.
void AddNameValueOptions(CLI::App& app, std::vector<std::string>& sink,
                         const std::string& description, bool checked = true);

}  // namespace tarko::cli
