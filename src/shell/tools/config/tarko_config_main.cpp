// tarko-config encrypt-password | check-password | show [NAME=VALUE ...]
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/cli_conventions.h"
#include "common/command_line.h"
#include "shell/tools/config/config_commands.h"

namespace {

using namespace tarko::shell;

constexpr char kAgentOptions[] =
    "the agent's options: APPLICATION_MODE=, MYSQL_IP=, MYSQL_DATABASE=, MYSQL_USER=, "
    "MYSQL_PASSWORD=";

// Declares the three subcommands, then hands ParseAndRun a lambda that runs the one found on the
// command line. The lambda's result is the exit code.
int Run(const std::vector<std::string>& args) {
  auto app = tarko::cli::MakeApp(
      "tarko-config", "The unit's configuration file: its password cipher and its settings.");
  app->footer(
      "Folders and passphrase: TARKO_WINDOWS_DIR, TARKO_COMMON_APPDATA_DIR, "
      "TARKO_CONFIG_PASSPHRASE.\n"
      "Exit codes: 0 done (check-password: it matches), 1 no configuration file or a value that\n"
      "cannot be decoded, 2 usage error, 3 check-password: it does not match.");
  // Takes the NAME=VALUE words for the parser. The commands are not given this list; they get
  // their sources from ConfigurationSources::FromProcess().
  std::vector<std::string> agentOptions;
  CLI::App* encrypt = app->add_subcommand("encrypt-password",
                                          "read a password on standard input, print its INI value");
  CLI::App* check = app->add_subcommand(
      "check-password", "read a password on standard input; exit 0 when it is the configured one");
  CLI::App* show = app->add_subcommand(
      "show", "print the configuration file, server, database and user (never a secret)");
  // Only check and show accept the agent's options; encrypt-password works from its input alone
  // and loads no configuration.
  tarko::cli::AddNameValueOptions(*check, agentOptions, kAgentOptions);
  tarko::cli::AddNameValueOptions(*show, agentOptions, kAgentOptions);
  return tarko::cli::ParseAndRun(*app, args, std::cout, std::cerr, [&] {
    if (encrypt->parsed()) return EncryptPasswordCommand(std::cin, std::cout);
    if (check->parsed())
      return CheckPasswordCommand(ConfigurationSources::FromProcess(), std::cin, std::cout,
                                  std::cerr);
    if (show->parsed())
      return ShowCommand(ConfigurationSources::FromProcess(), std::cout, std::cerr);
    // Reached when no subcommand was given, as with a bare "tarko-config".
    throw tarko::cli::UsageError("A command is required: encrypt-password, check-password or show");
  });
}

}  // namespace

int main(int argc, char** argv) {
  tarko::InitCommandLine(argc, argv);
  try {
    // The program name is dropped: "tarko-config show" passes {"show"}.
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    // A failure that arrives as an exception ends as one line on standard error and exit code 1,
    // the same code as a missing configuration file.
    std::cerr << e.what() << "\n";
    return kExitFailure;
  }
}
