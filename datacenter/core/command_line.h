// The command line of tarko-datacenter: `serve` and the `admin` commands, each with its own
// arguments only. Settings (and so every password and key) never come from here: they come from
// the file --config names (or TARKO_DC_CONFIG) and the TARKO_DC_* variables.
//
// A command is added with its name, a one-line summary and a definition: the definition adds
// the command's options and positionals to its CLI11 subcommand, bound to values it owns, and
// returns the run that uses them once the settings are loaded (datacenter_main.cpp).
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_conventions.h"
#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

// A command line the program cannot use: one line on standard error, exit code 2.
using UsageError = cli::UsageError;

// What a parsed command does with the loaded settings; returns the exit code.
using CommandRun = std::function<int(const GatewaySettings& settings)>;
// Adds a command's options and positionals to `command`; returns the run bound to them.
using CommandDefinition = std::function<CommandRun(CLI::App& command)>;

class DatacenterCommandLine {
 public:
  DatacenterCommandLine();

  // `tarko-datacenter NAME ...` and `tarko-datacenter admin NAME ...`.
  void AddCommand(const std::string& name, const std::string& summary,
                  const CommandDefinition& define);
  void AddAdminCommand(const std::string& name, const std::string& summary,
                       const CommandDefinition& define);

  // Parses `args` (without the program path), loads the settings and runs the chosen command.
  // Help, version and usage errors as every program (common/cli_conventions.h); a failure of the
  // command is "Error: <reason>" on `err` and exit 1.
  int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

 private:
  void Add(CLI::App& parent, const std::string& name, const std::string& summary,
           const CommandDefinition& define);

  std::unique_ptr<CLI::App> app_;
  CLI::App* admin_ = nullptr;
  std::string configPath_;
  std::map<const CLI::App*, CommandRun> runs_;
};

// Text of a usage error raised where no more precise word is at hand.
extern const char* const kUsage;

}  // namespace tarko::datacenter
