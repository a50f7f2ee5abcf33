/*
 * Collects the commands and runs the one the command line names. Static registrars fill the single
 * registry; RunTool then screens the raw arguments for secrets, adds a subcommand for each
 * registered command through its `define`, and parses. What `define` returned is kept under its
 * subcommand and called once that subcommand is found parsed.
 */
#include "shell/tools/packet/command_registry.h"

#include <ostream>
#include <stdexcept>

namespace tarko::tools {

CommandRegistry& CommandRegistry::instance() {
  // Built on first use, so registrars in other source files can add to it in whatever order their
  // static objects are initialized.
  static CommandRegistry registry;
  return registry;
}

void CommandRegistry::add(Command command) {
  // Copied first because `command` is moved from below, while the name is still needed as key and
  // in the error text.
  std::string name = command.name;
  // Thrown from a static registrar, this ends the program before main could catch it, so a
  // duplicate name shows at the first run.
  if (!commands_.emplace(name, std::move(command)).second)
    throw std::logic_error("tarko-packet command registered twice: " + name);
}

const Command* CommandRegistry::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {

constexpr char kProgram[] = "tarko-packet";

// The secret check of the command the arguments name, before the parser may echo a value.
std::optional<int> RefuseSecrets(const std::vector<std::string>& args, std::ostream& err) {
  // The first argument that equals a command name decides which rules apply.
  for (const std::string& a : args) {
    const Command* command = CommandRegistry::instance().find(a);
    if (command == nullptr) continue;
    if (!command->secrets) return std::nullopt;
    try {
      cli::RefuseSecretOptions(args, command->secrets->prefixes, command->secrets->allowed,
                               command->secrets->message);
    } catch (const UsageError& e) {
      return cli::ReportUsageError(std::string(kProgram) + " " + command->name, e.what(), err);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int RunTool(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  // The test for an empty argv keeps begin() + 1 from going past the end.
  const std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  if (const std::optional<int> refused = RefuseSecrets(args, err)) return *refused;

  auto app = cli::MakeApp(kProgram, "Data packets: show, convert, and fetch them from a server.");
  app->footer("Exit codes: 0 done, 1 failure, 2 usage error.");
  std::map<const CLI::App*, std::pair<std::string, CommandRun>> runs;
  for (const auto& [name, command] : CommandRegistry::instance().commands()) {
    CLI::App* sub = app->add_subcommand(name, command.summary);
    runs.emplace(sub, std::make_pair(name, command.define(*sub)));
  }
  // Lives outside the lambda so that the catch below can name the command that failed.
  std::string running;
  try {
    return cli::ParseAndRun(*app, args, out, err, [&] {
      for (const auto& [sub, run] : runs) {
        if (!sub->parsed()) continue;
        running = run.first;
        CommandContext ctx{out, err};
        return run.second(ctx);
      }
      std::string names;
      for (const auto& [name, command] : CommandRegistry::instance().commands())
        names += (names.empty() ? "" : ", ") + name;
      throw UsageError("A command is required: " + names);
    });
  } catch (const std::exception& e) {
    err << kProgram << " " << running << ": " << e.what() << "\n";
    return cli::kExitFailure;
  }
}

}  // namespace tarko::tools
