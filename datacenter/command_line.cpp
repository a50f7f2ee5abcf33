/*
 * Sorts arguments into command words and `--name value` options, wherever they stand in the line.
 * Names are not checked against the known commands, so an unknown option is stored like a known
 * one.
 */
#include "command_line.h"

namespace tarko::datacenter {

const char* const kUsage =
    "usage: tarko-datacenter [--config FILE] COMMAND\n"
    "  serve\n"
    "  admin init\n"
    "  admin add-unit HCODE\n"
    "  admin add-table NAME --ddl FILE --mode N [--param1 X] [--param2 X] [--param3 X]\n"
    "                       [--order N] [--min-date yyyy-mm-dd] [--narrow N]\n"
    "  admin set-table NAME --narrow N\n"
    "  admin list-units\n"
    "  admin revoke-unit HCODE\n"
    "  admin add-operator NAME      (the password on standard input)\n"
    "  admin status [HCODE]\n"
    "  admin release-keygen KEYFILE\n"
    "  admin publish-release FILE --version X --key-file KEYFILE [--exe NAME] [--ext EXT]\n"
    "                        [--url-base http[s]://HOST:PORT] [--update-type 0|1]\n"
    "Settings come from the config file (--config or TARKO_DC_CONFIG) and TARKO_DC_* variables.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      line.words.push_back(a);
      continue;
    }
    // An option takes the next argument whatever it looks like: `--narrow --order` stores
    // "--order" as the value of narrow. Only an option at the very end lacks one.
    if (i + 1 >= args.size()) throw UsageError("Option " + a + " needs a value");
    const std::string name = a.substr(2);
    const std::string& value = args[++i];
    if (name == "config") {
      line.configPath = value;
    } else if (!line.options.emplace(name, value).second) {
      throw UsageError("Option " + a + " is given twice");
    }
  }
  return line;
}

}  // namespace tarko::datacenter
