// tarko-datacenter: the datacenter gateway (serve) and its admin commands.
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "admin_commands.h"
#include "command_line.h"
#include "common/diagnostic_log.h"
#include "dashboard_admin.h"
#include "gateway_server.h"
#include "release_store.h"

namespace tarko::datacenter {
namespace {

// Accepts the text only if stoi consumed all of it: for "12x" it converts 12 but used is 2 and the
// size 3, so the call falls through to the throw. Text without a number or out of int's range
// makes stoi throw, and the empty handler leads to the same UsageError.
int ToInt(const std::string& name, const std::string& text) {
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  throw UsageError("Option --" + name + " must be an integer");
}

// Binary mode keeps the bytes as they are, with no line-end conversion. A file that cannot be
// opened is reported as a usage error, so it ends with exit status 2.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("Cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

WarehouseTable TableFromOptions(const std::string& name,
                                const std::map<std::string, std::string>& options) {
  static const std::set<std::string> known = {"ddl",    "mode",  "param1",   "param2",
                                              "param3", "order", "min-date", "narrow"};
  // Names are checked before anything is read, so a mistyped option stops the command instead of
  // being silently ignored.
  for (const auto& [key, value] : options) {
    if (!known.count(key)) throw UsageError("Unknown option --" + key);
  }
  if (!options.count("ddl") || !options.count("mode")) {
    throw UsageError("add-table needs --ddl FILE and --mode N");
  }
  WarehouseTable t;
  t.name = name;
  t.createStatement = ReadFile(options.at("ddl"));
  t.mode = ToInt("mode", options.at("mode"));
  // Options left out keep the defaults of WarehouseTable.
  if (options.count("param1")) t.param1 = options.at("param1");
  if (options.count("param2")) t.param2 = options.at("param2");
  if (options.count("param3")) t.param3 = options.at("param3");
  if (options.count("order")) t.order = ToInt("order", options.at("order"));
  if (options.count("min-date")) t.minDate = options.at("min-date");
  if (options.count("narrow")) t.narrow = ToInt("narrow", options.at("narrow"));
  return t;
}

// The word count includes the command words themselves: "admin add-unit X" is 3. Commands that
// take options pass true and must check the option names themselves, since this only tells none
// from some.
void RequireArgs(const CommandLine& line, size_t words, bool options = false) {
  if (line.words.size() != words) throw UsageError(kUsage);
  if (!options && !line.options.empty()) throw UsageError(kUsage);
}

int Serve(const GatewaySettings& settings) {
  RequireServeSettings(settings);
  diag::Enable("tarko-datacenter");
  // These locals are destroyed in reverse order, so the server goes first, before the service and
  // the authenticator it was given. Keep the server declared last.
  DatabaseCredentialSource credentials(settings);
  RequestAuthenticator authenticator(settings.secureKey, credentials);
  GatewayService service(settings);
  GatewayServer server(settings, service, authenticator);
  server.Start();
  // The ports are asked of the server after Start(), not taken from the settings. endl flushes the
  // line before Wait(), so it shows even when the output is a pipe or a file.
  std::cout << "Listening on " << settings.bindAddress << ": remote functions port "
            << server.cdsPort() << ", server methods port " << server.datasnapPort()
            << (settings.tlsEnabled() ? " (HTTPS)" : "") << std::endl;
  // A negative port means there is no dashboard to announce.
  if (server.dashboardPort() >= 0) {
    std::cout << "Dashboard on " << settings.dashboardAddress << ":" << server.dashboardPort()
              << (settings.tlsEnabled() ? " (HTTPS)" : "") << std::endl;
  }
  server.Wait();
  return 0;
}

int Admin(const CommandLine& line, const GatewaySettings& settings) {
  AdminCommands admin(settings);
  // A bare "admin" gives an empty command here instead of an access past the end of the words.
  const std::string cmd = line.words.size() > 1 ? line.words[1] : "";
  if (cmd == "init") {
    RequireArgs(line, 2);
    admin.Init(std::cout);
  } else if (cmd == "add-unit") {
    RequireArgs(line, 3);
    const std::string secret = admin.AddUnit(line.words[2], std::cout);
    std::cout << "Unit secret (shown only now; give it to the unit's agent): " << secret << "\n";
  } else if (cmd == "add-table") {
    RequireArgs(line, 3, true);
    admin.AddTable(TableFromOptions(line.words[2], line.options), std::cout);
  } else if (cmd == "set-table") {
    RequireArgs(line, 3, true);
    // Checked after RequireArgs let any option through: only --narrow is accepted, and the next
    // check makes it mandatory.
    for (const auto& [key, value] : line.options)
      if (key != "narrow") throw UsageError("Unknown option --" + key);
    if (!line.options.count("narrow")) throw UsageError("set-table needs --narrow N");
    admin.SetTableNarrowing(line.words[2], ToInt("narrow", line.options.at("narrow")), std::cout);
  } else if (IsDashboardCommand(cmd)) {
    // Only options are refused here; the words go on whole, with their count unchecked.
    if (!line.options.empty()) throw UsageError(kUsage);
    RunDashboardCommand(line.words, settings, std::cin, std::cout);
  } else if (IsReleaseCommand(cmd)) {
    RunReleaseCommand(line.words, line.options, settings, std::cout);
  } else if (cmd == "list-units") {
    RequireArgs(line, 2);
    admin.ListUnits(std::cout);
  } else if (cmd == "revoke-unit") {
    RequireArgs(line, 3);
    admin.RevokeUnit(line.words[2], std::cout);
  } else {
    throw UsageError(kUsage);
  }
  return 0;
}

// A path on the command line wins over the environment. The settings are loaded before the first
// word is looked at, so a broken configuration is reported even when the command is unknown too.
int Run(const std::vector<std::string>& args) {
  const CommandLine line = ParseCommandLine(args);
  const std::string path = line.configPath.empty() ? ConfigPathFromEnvironment() : line.configPath;
  if (line.words.empty()) throw UsageError(kUsage);
  const GatewaySettings settings = LoadGatewaySettings(path);
  if (line.words[0] == "serve") {
    RequireArgs(line, 1);
    return Serve(settings);
  }
  if (line.words[0] == "admin") return Admin(line, settings);
  throw UsageError(kUsage);
}

}  // namespace
}  // namespace tarko::datacenter

int main(int argc, char** argv) {
  try {
    // Skips argv[0], so the first word is the command. Exceptions from any command end up here and
    // set the exit status: 2 for wrong usage, 1 for other failures, which lets scripts tell them
    // apart.
    return tarko::datacenter::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const tarko::datacenter::UsageError& e) {
    // Adds a line end only when the message lacks one, as messages such as "Unknown option --x"
    // do.
    std::cerr << e.what() << (std::string(e.what()).back() == '\n' ? "" : "\n");
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
}
