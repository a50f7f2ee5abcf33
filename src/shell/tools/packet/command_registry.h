// The commands of tarko-packet. Each command lives in its own source file and registers itself
// with a static CommandRegistrar; the sources are compiled into the executable directly, so no
// registration is dropped by the linker.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarko::tools {

// A wrong command line: the tool prints the message and the command's usage, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandContext {
  std::vector<std::string> args;  // arguments after the command name
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  std::string name;
  std::string usage;    // e.g. "dump FILE"
  std::string summary;  // one line for the help text
  // Returns the exit code; throws UsageError for bad arguments, anything else for failures.
  std::function<int(CommandContext&)> run;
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

// Runs the tool: argv[1] names the command. Returns the process exit code.
int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace tarko::tools
