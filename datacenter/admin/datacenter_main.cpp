// tarko-datacenter: the datacenter gateway (serve) and its admin commands. Each command is
// defined here with its options (command_line.h says how) and runs once the settings are loaded.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "common/diagnostic_log.h"
#include "datacenter/admin/admin_commands.h"
#include "datacenter/core/command_line.h"
#include "datacenter/dashboard/dashboard_admin.h"
#include "datacenter/http/gateway_server.h"
#include "datacenter/service/release_store.h"

namespace tarko::datacenter {
namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode hands the bytes over unchanged, without line-ending conversion on platforms that
  // do it.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  std::ostringstream text;
  // For an empty file nothing is inserted, which sets the fail state of the string stream; the
  // result is then an empty string and not an error.
  text << in.rdbuf();
  return text.str();
}

// Runs the gateway until the server stops. The objects are declared in the order they depend on
// each other, and C++ destroys them in reverse, so the server goes first while the service, the
// nonce store and the authenticator still exist. Keep that order when adding one.
int Serve(const GatewaySettings& settings) {
  RequireServeSettings(settings);
  diag::Enable("tarko-datacenter");
  DatabaseCredentialSource credentials(settings);
  RequestAuthenticator authenticator(settings.secureKey, credentials);
  std::unique_ptr<SharedNonceStore> sharedNonces;
  if (settings.sharedNonces != 0) {
    // The pointer stays owned here and the authenticator receives a plain one, so the store has to
    // live as long as the server handles requests. Its time window is the default nonceSeconds of
    // the verifier options.
    sharedNonces =
        std::make_unique<SharedNonceStore>(settings, wire::VerifierOptions{}.nonceSeconds);
    authenticator.ShareNonces(sharedNonces.get());
  }
  GatewayService service(settings);
  GatewayServer server(settings, service, authenticator);
  // The ports printed below are asked of the server after this call, not taken from the settings.
  server.Start();
  // The endl matters: Wait blocks next, and a line still in the buffer would stay unseen when the
  // output goes to a file or a pipe.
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

// Serve has no options and already has the signature of a command, so it is returned as it is.
CommandRun DefineServe(CLI::App&) {
  return Serve;
}

CommandRun DefineInit(CLI::App&) {
  return [](const GatewaySettings& settings) {
    AdminCommands(settings).Init(std::cout);
    return 0;
  };
}

CommandRun DefineAddUnit(CLI::App& command) {
  // The parser keeps a reference to this string and fills it after this function has returned. The
  // shared pointer captured by the returned function keeps the string alive until the command
  // runs; a local variable would be gone by then. The other commands with options work the same
  // way.
  auto code = std::make_shared<std::string>();
  command.add_option("HCODE", *code, "the unit's hospital code (1 to 10 letters or digits)")
      ->required();
  return [code](const GatewaySettings& settings) {
    // AddUnit throws when a step fails, so a secret is printed only for a completed enrolment.
    const std::string secret = AdminCommands(settings).AddUnit(*code, std::cout);
    std::cout << "Unit secret (shown only now; give it to the unit's agent): " << secret << "\n";
    return 0;
  };
}

CommandRun DefineAddTable(CLI::App& command) {
  // The options write straight into the fields, so an option left out keeps the value
  // WarehouseTable starts with.
  auto table = std::make_shared<WarehouseTable>();
  auto ddl = std::make_shared<std::string>();
  command.add_option("NAME", table->name, "the table's name")->required();
  command.add_option("--ddl", *ddl, "file with the warehouse copy's CREATE TABLE statement")
      ->required()
      ->type_name("FILE");
  // Both ends are included: 1 and 5 pass, while 0 and 6 are refused during parsing.
  command.add_option("--mode", table->mode, "synchronization mode, 1 to 5")
      ->required()
      ->check(CLI::Range(1, 5));
  command.add_option("--param1", table->param1, "the mode's first parameter (default wdx_guid)");
  command.add_option("--param2", table->param2, "the mode's second parameter");
  command.add_option("--param3", table->param3, "the mode's third parameter");
  command.add_option("--order", table->order, "place in the agent's table list");
  // The parser takes any text here. AddTable calls Validate on the whole table before it opens a
  // connection.
  command.add_option("--min-date", table->minDate, "first day to synchronize")
      ->type_name("yyyy-mm-dd");
  command.add_option("--narrow", table->narrow,
                     "largest differing sub-range the agent sends (0: narrowing off)");
  return [table, ddl](const GatewaySettings& settings) {
    WarehouseTable t = *table;
    // The file is read when the command runs, before AddTable is called, so an unreadable file
    // ends the command with the database untouched.
    t.createStatement = ReadFile(*ddl);
    AdminCommands(settings).AddTable(t, std::cout);
    return 0;
  };
}

CommandRun DefineRemoveTable(CLI::App& command) {
  auto name = std::make_shared<std::string>();
  auto dropData = std::make_shared<bool>(false);
  command.add_option("NAME", *name, "a registered table")->required();
  command.add_flag("--drop-data", *dropData,
                   "also drop the units' warehouse copies that hold rows (empty ones always go)");
  return [name, dropData](const GatewaySettings& settings) {
    AdminCommands(settings).RemoveTable(*name, *dropData, std::cout);
    return 0;
  };
}

CommandRun DefineSetTable(CLI::App& command) {
  auto name = std::make_shared<std::string>();
  auto narrow = std::make_shared<int>(0);
  command.add_option("NAME", *name, "a registered table")->required();
  // Required, so that leaving the option out is an error and does not turn narrowing off through
  // the initial 0.
  command.add_option("--narrow", *narrow, "largest differing sub-range (0: narrowing off)")
      ->required();
  return [name, narrow](const GatewaySettings& settings) {
    AdminCommands(settings).SetTableNarrowing(*name, *narrow, std::cout);
    return 0;
  };
}

CommandRun DefineListUnits(CLI::App&) {
  return [](const GatewaySettings& settings) {
    AdminCommands(settings).ListUnits(std::cout);
    return 0;
  };
}

CommandRun DefineRevokeUnit(CLI::App& command) {
  auto code = std::make_shared<std::string>();
  command.add_option("HCODE", *code, "an enrolled unit's hospital code")->required();
  return [code](const GatewaySettings& settings) {
    AdminCommands(settings).RevokeUnit(*code, std::cout);
    return 0;
  };
}

CommandRun DefineAddOperator(CLI::App& command) {
  auto name = std::make_shared<std::string>();
  command.add_option("NAME", *name, "the operator's sign-in name")->required();
  return [name](const GatewaySettings& settings) {
    // The password is read from standard input; as an argument it could show in the shell history
    // and in process lists.
    RunDashboardCommand({"admin", "add-operator", *name}, settings, std::cin, std::cout);
    return 0;
  };
}

CommandRun DefineStatus(CLI::App& command) {
  auto code = std::make_shared<std::string>();
  command.add_option("HCODE", *code, "one unit (default: the whole fleet)");
  return [code](const GatewaySettings& settings) {
    std::vector<std::string> words = {"admin", "status"};
    // Without a code the words are "admin status", which covers the whole fleet; with the code
    // 10999 they are "admin status 10999".
    if (!code->empty()) words.push_back(*code);
    RunDashboardCommand(words, settings, std::cin, std::cout);
    return 0;
  };
}

CommandRun DefineReleaseKeygen(CLI::App& command) {
  auto keyFile = std::make_shared<std::string>();
  command.add_option("KEYFILE", *keyFile, "the secret key file to create (public key: .pub)")
      ->required();
  // The settings stay unnamed because making a key pair uses none of them.
  return [keyFile](const GatewaySettings&) {
    ReleaseKeygen(*keyFile, std::cout);
    return 0;
  };
}

CommandRun DefinePublishRelease(CLI::App& command) {
  // Options left out keep the initial values of PublishOptions; the fallbacks named in the help
  // texts are not worked out here but left to PublishRelease.
  auto p = std::make_shared<PublishOptions>();
  command.add_option("FILE", p->file, "the release file")->required();
  command.add_option("--version", p->version, "the release's version, four numbers")
      ->required()
      ->type_name("X.X.X.X");
  command.add_option("--key-file", p->keyFile, "the release secret key file")
      ->required()
      ->type_name("KEYFILE");
  command.add_option("--exe", p->exeName, "the agent executable's file name (default: FILE's)");
  command.add_option("--ext", p->ext, "download extension (default: FILE's, else bin)");
  command.add_option("--url-base", p->urlBase,
                     "http[s]://HOST:PORT the agents reach the gateway at (default: the listener)");
  command.add_option("--update-type", p->updateType, "1 replace the executable, 0 run installer")
      ->check(CLI::IsMember({0, 1}));
  return [p](const GatewaySettings& settings) {
    PublishRelease(settings, *p, std::cout);
    return 0;
  };
}

// Ties each command name to its definer, so a new command needs a Define function and a line here.
// The run functions above return 0 or throw; none reports a failure through its return value.
int Run(const std::vector<std::string>& args) {
  DatacenterCommandLine line;
  line.AddCommand("serve", "run the gateway until stopped", DefineServe);
  line.AddAdminCommand("init", "create or upgrade the schema, every unit's database and grants",
                       DefineInit);
  line.AddAdminCommand("add-unit", "enrol a unit; prints its secret once", DefineAddUnit);
  line.AddAdminCommand("add-table", "register a table to synchronize in every unit",
                       DefineAddTable);
  line.AddAdminCommand("remove-table", "stop synchronizing a table (the units' rows stay)",
                       DefineRemoveTable);
  line.AddAdminCommand("set-table", "change a registered table's narrowing limit", DefineSetTable);
  line.AddAdminCommand("list-units", "each unit's state and last activity", DefineListUnits);
  line.AddAdminCommand("revoke-unit", "refuse a unit from now on; its data stay", DefineRevokeUnit);
  line.AddAdminCommand("add-operator",
                       "create a dashboard operator (password on standard input) or renew one",
                       DefineAddOperator);
  line.AddAdminCommand("status", "the fleet, or one unit, as the dashboard shows it", DefineStatus);
  line.AddAdminCommand("release-keygen", "make the release key pair", DefineReleaseKeygen);
  line.AddAdminCommand("publish-release", "sign a release and publish it to the agents",
                       DefinePublishRelease);
  return line.Run(args, std::cout, std::cerr);
}

}  // namespace
}  // namespace tarko::datacenter

int main(int argc, char** argv) {
  // Leaves out the program name: "tarko-datacenter revoke-unit 10999" gives the two words
  // "revoke-unit" and "10999".
  return tarko::datacenter::Run(std::vector<std::string>(argv + 1, argv + argc));
}
