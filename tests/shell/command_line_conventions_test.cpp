// Every program and subcommand, run as built: -h/--help prints usage naming the command's options
// and exits 0; an unknown option, a missing value or a secret given as an option is one line on
// standard error and exit 2; --version prints the version the agent reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_version.h"
#include "platform/process.h"

namespace tarko {
namespace {

// The name is what the program calls itself in its usage and version lines; the path is where the
// build put it.
struct Program {
  const char* name;
  const char* path;
};

// The paths are string macros that the build has to define for this test.
const Program kConfig{"tarko-config", TARKO_CONFIG_BIN};
const Program kPacket{"tarko-packet", TARKO_PACKET_BIN};
const Program kAgentd{"tarko-agentd", TARKO_AGENTD_BIN};
const Program kAgent{"tarko-agent", TARKO_AGENT_BIN};
const Program kDatacenter{"tarko-datacenter", TARKO_DATACENTER_BIN};

// One row serves two tests: the help test looks for `options` in the help text, and the usage test
// gives `valued` as the last word, with no value after it.
struct Command {
  Program program;
  std::vector<std::string> words;    // the subcommand, e.g. {"admin", "add-unit"}
  std::vector<std::string> options;  // what its help must name
  std::string valued;                // an option that takes a value; empty when it has none
};

// Built on the first call and shared afterwards. A new subcommand or option needs an entry here,
// or the table-driven tests do not see it. Rows with no words stand for the program itself.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {kConfig, {}, {"encrypt-password", "check-password", "show", "--version"}, ""},
      {kConfig, {"encrypt-password"}, {"--help"}, ""},
      {kConfig, {"check-password"}, {"NAME=VALUE"}, ""},
      {kConfig, {"show"}, {"NAME=VALUE"}, ""},
      {kPacket, {}, {"convert", "dump", "query", "remote-query", "--version"}, ""},
      {kPacket, {"convert"}, {"IN", "OUT"}, ""},
      {kPacket, {"dump"}, {"FILE"}, ""},
      {kPacket,
       {"query"},
       {"--host", "--port", "--socket", "--user", "--database", "--password-stdin", "STATEMENT"},
       "--port"},
      {kPacket,
       {"remote-query"},
       {"--url", "--hcode", "--db", "--ca-file", "--secrets-stdin", "STATEMENT"},
       "--url"},
      {kAgentd, {}, {"--once", "NAME=VALUE", "--version"}, ""},
      {kAgent, {}, {"NAME=VALUE", "--version"}, ""},
      {kDatacenter, {}, {"serve", "admin", "--config", "--version"}, "--config"},
      {kDatacenter, {"serve"}, {"--help"}, ""},
      {kDatacenter,
       {"admin"},
       {"init", "add-unit", "add-table", "set-table", "list-units", "revoke-unit", "add-operator",
        "status", "release-keygen", "publish-release"},
       ""},
      {kDatacenter, {"admin", "init"}, {"--help"}, ""},
      {kDatacenter, {"admin", "add-unit"}, {"HCODE"}, ""},
      {kDatacenter,
       {"admin", "add-table"},
       {"NAME", "--ddl", "--mode", "--param1", "--param2", "--param3", "--order", "--min-date",
        "--narrow"},
       "--ddl"},
      {kDatacenter, {"admin", "set-table"}, {"NAME", "--narrow"}, "--narrow"},
      {kDatacenter, {"admin", "list-units"}, {"--help"}, ""},
      {kDatacenter, {"admin", "revoke-unit"}, {"HCODE"}, ""},
      {kDatacenter, {"admin", "add-operator"}, {"NAME"}, ""},
      {kDatacenter, {"admin", "status"}, {"HCODE"}, ""},
      {kDatacenter, {"admin", "release-keygen"}, {"KEYFILE"}, ""},
      {kDatacenter,
       {"admin", "publish-release"},
       {"FILE", "--version", "--key-file", "--exe", "--ext", "--url-base", "--update-type"},
       "--key-file"},
  };
  return commands;
}

// Uses the program's name and not its path, because the help test also builds the expected usage
// line from it: "tarko-datacenter admin add-unit".
std::string Describe(const Program& program, const std::vector<std::string>& args) {
  std::string text = program.name;
  for (const std::string& a : args) text += " " + a;
  return text;
}

// The path goes in as argv[0]. Standard input is empty, so a command that reads it meets the end
// of input instead of waiting.
platform::ProgramResult RunTool(const Program& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.path};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::RunProgram(program.path, argv, "");
}

// Takes the words by value, so the shared rows of Commands() stay as they are.
std::vector<std::string> With(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// One line on standard error naming `what`, with the hint to the command's help; nothing on
// standard output; exit 2.
void ExpectUsageError(const Program& program, const std::vector<std::string>& args,
                      const std::string& what) {
  const std::string call = Describe(program, args);
  const platform::ProgramResult r = RunTool(program, args);
  EXPECT_EQ(r.exitCode, 2) << call << "\n" << r.errors;
  EXPECT_EQ(r.output, "") << call;
  // Exactly one newline, and at the very end, means one complete line with no usage text after it.
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << call << "\n" << r.errors;
  EXPECT_TRUE(r.errors.ends_with("\n")) << call;
  EXPECT_NE(r.errors.find(what), std::string::npos) << call << "\n" << r.errors;
  EXPECT_NE(r.errors.find("--help"), std::string::npos) << call << "\n" << r.errors;
}

TEST(CommandLineConventions, HelpNamesEveryOptionOnStandardOutput) {
  for (const Command& c : Commands()) {
    const std::string call = Describe(c.program, With(c.words, {"--help"}));
    const platform::ProgramResult help = RunTool(c.program, With(c.words, {"--help"}));
    EXPECT_EQ(help.exitCode, 0) << call << "\n" << help.errors;
    EXPECT_EQ(help.errors, "") << call;
    // The closing space matters: without it "Usage: tarko-agent" would also be found in the help
    // of tarko-agentd.
    const std::string usage = "Usage: " + Describe(c.program, c.words) + " ";
    EXPECT_NE(help.output.find(usage), std::string::npos) << call << "\n" << help.output;
    for (const std::string& option : c.options)
      EXPECT_NE(help.output.find(option), std::string::npos) << call << ": " << option;
    // The short form must print exactly the same text, so it needs no checks of its own.
    EXPECT_EQ(RunTool(c.program, With(c.words, {"-h"})).output, help.output) << call;
  }
}

TEST(CommandLineConventions, UnknownOptionAndMissingValueAreOneLineAndExit2) {
  for (const Command& c : Commands()) {
    ExpectUsageError(c.program, With(c.words, {"--no-such-option"}), "--no-such-option");
    // For the query command this runs "query --port" and expects an error that names --port.
    if (!c.valued.empty()) ExpectUsageError(c.program, With(c.words, {c.valued}), c.valued);
  }
  ExpectUsageError(kConfig, {"no-such-command"}, "no-such-command");
  // With no words at all the complaint must be about the missing command.
  ExpectUsageError(kPacket, {}, "command");
  ExpectUsageError(kAgentd, {"once"}, "NAME=VALUE");  // a word that is no agent option
  // "admin" is a valid word but needs another one after it, so the error asks for the admin
  // command.
  ExpectUsageError(kDatacenter, {"admin"}, "admin command");
  // Every option has a value here, but "x" is not an accepted mode. Nothing creates the file "f",
  // and the complaint must still be about --mode.
  ExpectUsageError(kDatacenter, {"admin", "add-table", "t", "--ddl", "f", "--mode", "x"}, "--mode");
}

TEST(CommandLineConventions, SecretsAreRefusedWithoutEchoingThem) {
  const std::string secret = "s3cr3t-value";
  const std::string packetSays = "standard input";
  const std::string datacenterSays = "never options";
  const struct {
    Program program;
    std::vector<std::string> args;
    std::string says;
  } calls[] = {
      {kPacket, {"query", "--password", secret, "select 1", "out.txt"}, packetSays},
      {kPacket, {"query", "--password=" + secret, "select 1", "out.txt"}, packetSays},
      {kPacket,
       {"remote-query", "--url", "http://127.0.0.1:1", "--hcode", "X", "--db", "d", "--secret",
        secret, "select 1", "out.txt"},
       packetSays},
      {kPacket,
       {"remote-query", "--key=" + secret, "--url", "http://127.0.0.1:1", "s", "o.txt"},
       packetSays},
      {kDatacenter, {"admin", "add-unit", "X", "--password", secret}, datacenterSays},
      {kDatacenter, {"--secure-key=" + secret, "serve"}, datacenterSays},
  };
  for (const auto& c : calls) {
    ExpectUsageError(c.program, c.args, c.says);
    // ExpectUsageError has already shown that standard output is empty, so a second run is
    // searched on standard error alone. An error that quoted the whole argument, such as
    // "--password=...", would fail here.
    EXPECT_EQ(RunTool(c.program, c.args).errors.find(secret), std::string::npos)
        << Describe(c.program, c.args);
  }
}

TEST(CommandLineConventions, VersionIsTheOneTheAgentReports) {
  // Covers the five programs but not their subcommands, as --version belongs to the program
  // itself.
  for (const Program& program : {kConfig, kPacket, kAgentd, kAgent, kDatacenter}) {
    const platform::ProgramResult r = RunTool(program, {"--version"});
    EXPECT_EQ(r.exitCode, 0) << program.name << "\n" << r.errors;
    // Compared as a whole, so nothing may surround the name and version. OwnFileVersion() runs
    // inside this test program, which must therefore be built with the same version as the tools.
    EXPECT_EQ(r.output, std::string(program.name) + " " + platform::OwnFileVersion() + "\n");
  }
}

}  // namespace
}  // namespace tarko
