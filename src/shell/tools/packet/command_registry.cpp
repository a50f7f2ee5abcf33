#include "shell/tools/packet/command_registry.h"

#include <ostream>
#include <stdexcept>

namespace tarko::tools {

CommandRegistry& CommandRegistry::instance() {
  static CommandRegistry registry;
  return registry;
}

void CommandRegistry::add(Command command) {
  std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second)
    throw std::logic_error("tarko-packet command registered twice: " + name);
}

const Command* CommandRegistry::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {

void PrintHelp(std::ostream& os) {
  os << "usage: tarko-packet COMMAND ARGS...\n\ncommands:\n";
  for (const auto& [name, c] : CommandRegistry::instance().commands())
    os << "  " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  if (argv.size() < 2 || argv[1] == "--help" || argv[1] == "-h" || argv[1] == "help") {
    PrintHelp(argv.size() < 2 ? err : out);
    return argv.size() < 2 ? 2 : 0;
  }
  const Command* command = CommandRegistry::instance().find(argv[1]);
  if (command == nullptr) {
    err << "tarko-packet: unknown command '" << argv[1] << "'\n";
    PrintHelp(err);
    return 2;
  }
  CommandContext ctx{{argv.begin() + 2, argv.end()}, out, err};
  try {
    return command->run(ctx);
  } catch (const UsageError& e) {
    err << "tarko-packet: " << e.what() << "\nusage: tarko-packet " << command->usage << "\n";
    return 2;
  } catch (const std::exception& e) {
    err << "tarko-packet " << command->name << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tarko::tools
