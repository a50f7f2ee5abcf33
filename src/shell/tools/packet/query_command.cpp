// tarko-packet query: runs one statement on a MySQL/MariaDB server through the agent's local
// access layer (character set tis620, double quotes as string quotes) and keeps the answer as a
// packet file. The password is read from standard input or TARKO_MYSQL_PASSWORD, never from the
// command line, where other users of the machine could read it.
#include <iostream>
#include <memory>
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

int RunQuery(QueryArgs q, CommandContext& ctx) {
  if (q.settings.host.empty() && q.settings.unixSocket.empty()) q.settings.host = "127.0.0.1";
  PacketFileKindOf(q.out);  // refuse an unknown extension before touching the server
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

CommandRun Define(CLI::App& command) {
  auto q = std::make_shared<QueryArgs>();
  dataaccess::ConnectionSettings& s = q->settings;
  command.add_option("--host", s.host, "server address (default 127.0.0.1 unless --socket)");
  command.add_option("--port", s.port, "server port")->check(CLI::Range(1u, 65535u));
  command.add_option("--socket", s.unixSocket, "server socket file");
  command.add_option("--user", s.user, "login name");
  command.add_option("--database", s.database, "default database");
  command.add_flag("--password-stdin", q->passwordFromStdin,
                   "read the password from standard input (else TARKO_MYSQL_PASSWORD)");
  command.add_option("STATEMENT", q->statement, "the statement; \"...\" become '...'")->required();
  command.add_option("OUT", q->out, "the answer's file (.cds, .txt, .hex or .json)")->required();
  return [q](CommandContext& ctx) { return RunQuery(*q, ctx); };
}

const CommandRegistrar kQuery(Command{
    "query",
    "run a statement on a MySQL server (tis620; \"...\" become '...') and keep the answer in OUT",
    Define,
    SecretOptions{{"--password"},
                  {"--password-stdin"},
                  "Give the password on standard input or in TARKO_MYSQL_PASSWORD"}});

}  // namespace
}  // namespace tarko::tools
