/*
 * Builds the CLI11 command tree and maps each command's subcommand to the function that runs it.
 * Commands are added first, then Run refuses options that could carry a secret, parses the rest,
 * finds the chosen command, loads the settings and hands them over. Settings are loaded only once
 * a runnable command is found, so help or a missing command needs no config file.
 */
#include "datacenter/core/command_line.h"

#include <ostream>

namespace tarko::datacenter {

const char* const kUsage = "Wrong command line";

namespace {

constexpr char kProgram[] = "tarko-datacenter";

// Options a secret could hide in. The release key file option names a file, not a key.
const std::vector<std::string> kSecretPrefixes = {"--password", "--secret", "--secure-key", "--key",
                                                  "--admin-password"};
const std::vector<std::string> kNotSecrets = {"--key-file"};
constexpr char kSecretMessage[] =
    "Passwords and keys are never options: put them in the config file (--config or "
    "TARKO_DC_CONFIG) or the TARKO_DC_* variables";

// The subcommand the parsed line chose: the last one of its path.
const CLI::App* ChosenLeaf(const CLI::App& app) {
  const CLI::App* chosen = &cli::ChosenCommand(app);
  // Null means no subcommand was chosen; runs_ has no such key, so Run reports a missing command.
  return chosen == &app ? nullptr : chosen;
}

}  // namespace

DatacenterCommandLine::DatacenterCommandLine()
    : app_(cli::MakeApp(kProgram, "The datacenter gateway (serve) and its admin commands.")) {
  app_->add_option("--config", configPath_, "the settings file (default: TARKO_DC_CONFIG)")
      ->type_name("FILE");
  app_->footer(
      "Settings come from the config file and TARKO_DC_* variables, never from options.\n"
      "Exit codes: 0 done, 1 failure, 2 usage error.");
  admin_ = app_->add_subcommand("admin", "schema, units, tables and releases");
  admin_->fallthrough();  // --config after the command words too
}

void DatacenterCommandLine::Add(CLI::App& parent, const std::string& name,
                                const std::string& summary, const CommandDefinition& define) {
  CLI::App* command = parent.add_subcommand(name, summary);
  // Lets an option this command does not know pass to its parent. For `admin` commands --config
  // climbs two levels, so admin_ needs the same setting.
  command->fallthrough();
  // `define` is called right away, because its options must exist before parsing; the run it
  // returns waits in the map. The key is the subcommand's address, which app_ keeps valid.
  runs_.emplace(command, define(*command));
}

void DatacenterCommandLine::AddCommand(const std::string& name, const std::string& summary,
                                       const CommandDefinition& define) {
  Add(*app_, name, summary, define);
}

void DatacenterCommandLine::AddAdminCommand(const std::string& name, const std::string& summary,
                                            const CommandDefinition& define) {
  Add(*admin_, name, summary, define);
}

int DatacenterCommandLine::Run(const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err) {
  try {
    // This comes before parsing, so a password option is answered with the advice above and not as
    // an unknown option.
    cli::RefuseSecretOptions(args, kSecretPrefixes, kNotSecrets, kSecretMessage);
  } catch (const UsageError& e) {
    return cli::ReportUsageError(kProgram, e.what(), err);
  }
  try {
    return cli::ParseAndRun(*app_, args, out, err, [this] {
      const CLI::App* chosen = ChosenLeaf(*app_);
      const auto run = runs_.find(chosen);
      // `admin` alone ends here too: Add registers the commands beneath it, but admin_ itself has
      // no run.
      if (run == runs_.end())
        throw UsageError(chosen == admin_ ? "An admin command is required"
                                          : "A command is required");
      // --config wins over the environment, which is asked only when the option is absent or
      // empty.
      const std::string path = configPath_.empty() ? ConfigPathFromEnvironment() : configPath_;
      return run->second(LoadGatewaySettings(path));
    });
  } catch (const std::exception& e) {
    err << "Error: " << e.what() << "\n";
    return cli::kExitFailure;
  }
}

}  // namespace tarko::datacenter
