// tarko-packet query: runs one statement on a MySQL/MariaDB server through the agent's local
// access layer (character set tis620, double quotes as string quotes) and keeps the answer as a
// packet file. The password is read from standard input or TARKO_MYSQL_PASSWORD, never from the
// command line, where other users of the machine could read it.
#include <iostream>
#include <string>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/sql_text.h"
#include "platform/environment.h"
#include "shell/tools/packet/command_arguments.h"
#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/packet_files.h"

namespace tarko::tools {
namespace {

struct QueryArgs {
  dataaccess::ConnectionSettings settings;
  bool passwordFromStdin = false;
  std::string statement;
  std::string out;
};

unsigned ParsePort(const std::string& text) {
  try {
    size_t used = 0;
    unsigned long port = std::stoul(text, &used);
    if (used == text.size() && port > 0 && port < 65536) return static_cast<unsigned>(port);
  } catch (const std::exception&) {
  }
  throw UsageError("Not a port: " + text);
}

QueryArgs ParseQueryArgs(const std::vector<std::string>& args) {
  QueryArgs q;
  const std::vector<std::string> positional =
      ParseOptions(args, [&q](const std::string& a, const OptionValue& value) {
        if (a == "--host") {
          q.settings.host = value();
        } else if (a == "--port") {
          q.settings.port = ParsePort(value());
        } else if (a == "--user") {
          q.settings.user = value();
        } else if (a == "--database") {
          q.settings.database = value();
        } else if (a == "--socket") {
          q.settings.unixSocket = value();
        } else if (a == "--password-stdin") {
          q.passwordFromStdin = true;
        } else if (a == "--password" || a.starts_with("--password=")) {
          throw UsageError("Give the password on standard input or in TARKO_MYSQL_PASSWORD");
        } else {
          return false;
        }
        return true;
      });
  if (positional.size() != 2) throw UsageError("Give one statement and one output file");
  q.statement = positional[0];
  q.out = positional[1];
  if (q.settings.host.empty() && q.settings.unixSocket.empty()) q.settings.host = "127.0.0.1";
  PacketFileKindOf(q.out);  // refuse an unknown extension before touching the server
  return q;
}

int RunQuery(CommandContext& ctx) {
  QueryArgs q = ParseQueryArgs(ctx.args);
  if (q.passwordFromStdin) {
    q.settings.password = ReadInputLine(std::cin);
  } else if (auto env = platform::GetEnv("TARKO_MYSQL_PASSWORD")) {
    q.settings.password = *env;
  }
  dataaccess::MySqlConnection connection(q.settings);
  connection.Open();
  packet::DataPacket result = connection.Query(dataaccess::ReplaceDoubleQuotes(q.statement));
  if (result.fieldCount() == 0) {
    ctx.err << "The statement returned no result set; nothing written\n";
    return 1;
  }
  WritePacketFile(q.out, result, q.statement);
  ctx.out << result.rowCount() << " rows, " << result.fieldCount() << " fields written to " << q.out
          << "\n";
  return 0;
}

const CommandRegistrar kQuery(Command{
    "query",
    "query [--host H] [--port P] [--socket S] --user U [--database D] [--password-stdin] "
    "\"STATEMENT\" OUT",
    "run a statement on a MySQL server (tis620; \"...\" become '...') and keep the answer in OUT",
    RunQuery});

}  // namespace
}  // namespace tarko::tools
