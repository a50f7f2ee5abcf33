// tarko-config encrypt-password | check-password | show [NAME=VALUE ...]
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/command_line.h"
#include "shell/tools/config/config_commands.h"

namespace {

constexpr char kUsage[] =
    "Usage: tarko-config encrypt-password | check-password | show [NAME=VALUE ...]\n"
    "  encrypt-password  reads a password on standard input, prints its INI value\n"
    "  check-password    reads a password on standard input; exit 0 when it is the configured one\n"
    "  show              prints the configuration file, server, database and user\n"
    "Options as the agent takes them: APPLICATION_MODE=, MYSQL_IP=, MYSQL_DATABASE=, MYSQL_USER=,\n"
    "MYSQL_PASSWORD=. Folders and passphrase: TARKO_WINDOWS_DIR, TARKO_COMMON_APPDATA_DIR,\n"
    "TARKO_CONFIG_PASSPHRASE.\n";

int Run(const std::string& command) {
  using namespace tarko::shell;
  if (command == "encrypt-password") return EncryptPasswordCommand(std::cin, std::cout);
  if (command == "check-password")
    return CheckPasswordCommand(ConfigurationSources::FromProcess(), std::cin, std::cout,
                                std::cerr);
  if (command == "show")
    return ShowCommand(ConfigurationSources::FromProcess(), std::cout, std::cerr);
  std::cerr << kUsage;
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  tarko::InitCommandLine(argc, argv);
  try {
    return Run(argc > 1 ? argv[1] : "");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return tarko::shell::kExitFailure;
  }
}
