// The commands of tarko-packet. Each command lives in its own source file and registers itself
// with a static CommandRegistrar; the sources are compiled into the executable directly, so no
// registration is dropped by the linker.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_conventions.h"

namespace tarko::tools {

// A wrong command line found by a command: one line on standard error, exit code 2.
using UsageError = cli::UsageError;

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
};

// Runs a parsed command; returns the exit code, throws UsageError for a bad command line and
// anything else for a failure (exit code 1).
using CommandRun = std::function<int(CommandContext&)>;

// Options that would carry a secret: refused with `message` before anything is parsed.
struct SecretOptions {
  std::vector<std::string> prefixes;
  std::vector<std::string> allowed;  // options of the command that begin like a refused one
  std::string message;
};

struct Command {
  std::string name;
  std::string summary;  // one line for the help text
  // Adds the command's options and positionals to its subcommand; returns what runs it with
  // the values parsed into them.
  std::function<CommandRun(CLI::App& command)> define;
  std::optional<SecretOptions> secrets;
};

class CommandRegistry {
 public:
  static CommandRegistry& instance();
  void add(Command command);
  const Command* find(const std::string& name) const;
  const std::map<std::string, Command>& commands() const { return commands_; }

 private:
  std::map<std::string, Command> commands_;
};

struct CommandRegistrar {
  explicit CommandRegistrar(Command command) {
    CommandRegistry::instance().add(std::move(command));
  }
};

// Runs the tool: argv[0] is the program, argv[1] names the command. Returns the exit code.
int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace tarko::tools
