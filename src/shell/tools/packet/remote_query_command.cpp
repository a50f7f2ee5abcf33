// tarko-packet remote-query: sends one GetCDSDB to the datacenter gateway through the agent's
// remote-function client and keeps the answer as a packet file. The secure key and the unit
// secret come from TARKO_SECURE_KEY / TARKO_UNIT_SECRET or from standard input (two lines: key,
// then secret), never from the command line, where other users of the machine could read them.
#include <iostream>
#include <memory>
#include <string>

#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/rtc_client.h"
#include "platform/environment.h"
#include "shell/tools/packet/command_arguments.h"
#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/packet_files.h"
#include "wire/cds_calls.h"

namespace tarko::tools {
namespace {

struct RemoteQueryArgs {
  remote::HttpSettings settings;
  std::string url;
  std::string db;
  bool secretsFromStdin = false;
  std::string statement;
  std::string out;
};

// "http[s]://host[:port][/...]" -> host (with its scheme) and port; the port defaults to 8099.
void ParseUrl(const std::string& url, remote::HttpSettings& s) {
  std::string rest;
  std::string scheme;
  if (url.starts_with("http://")) {
    scheme = "http://";
  } else if (url.starts_with("https://")) {
    scheme = "https://";
  } else {
    throw UsageError("The URL must begin with http:// or https://: " + url);
  }
  rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  const size_t colon = rest.rfind(':');
  std::string host = rest.substr(0, colon);
  std::string port = colon == std::string::npos ? "8099" : rest.substr(colon + 1);
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError("Not a gateway URL: " + url);
  }
  s.host = scheme + host;
  s.port = port;
}

void ReadSecrets(RemoteQueryArgs& q) {
  wire::Credentials& c = q.settings.credentials;
  if (q.secretsFromStdin) {
    c.secureKey = ReadInputLine(std::cin);
    c.secret = ReadInputLine(std::cin);
  } else {
    c.secureKey = platform::GetEnv("TARKO_SECURE_KEY").value_or("");
    c.secret = platform::GetEnv("TARKO_UNIT_SECRET").value_or("");
  }
  if (c.secureKey.empty() || c.secret.empty()) {
    throw UsageError(
        "No secure key or unit secret: set TARKO_SECURE_KEY and TARKO_UNIT_SECRET, or use "
        "--secrets-stdin");
  }
}

int RunRemoteQuery(RemoteQueryArgs q, CommandContext& ctx) {
  ParseUrl(q.url, q.settings);
  PacketFileKindOf(q.out);  // refuse an unknown extension before calling anyone
  ReadSecrets(q);
  remote::RtcClient client(q.settings);
  // The rows are parsed while the answer arrives: no whole body or text is held.
  remote::RowsAnswer read =
      client.CallForRows(wire::GetCDSDBCall(q.settings.credentials.unit, q.db, q.statement));
  const wire::WireValue& answer = read.value;
  switch (answer.kind) {
    case wire::ValueKind::Exception:
      ctx.err << "The datacenter answered with an error: " << answer.text << "\n";
      return 1;
    case wire::ValueKind::String:
      break;
    default:
      ctx.err << "The datacenter answered with " << wire::KindName(answer.kind)
              << ", not a dataset text\n";
      return 1;
  }
  const packet::DatasetTextContent content = std::move(*read.rows);
  WritePacketFile(q.out, content.packet, q.statement);
  ctx.out << content.packet.rowCount() << " rows, " << content.packet.fieldCount()
          << " fields written to " << q.out << "\n";
  return 0;
}

CommandRun Define(CLI::App& command) {
  auto q = std::make_shared<RemoteQueryArgs>();
  command.add_option("--url", q->url, "the gateway, http[s]://host[:port] (port 8099 by default)")
      ->required();
  command.add_option("--hcode", q->settings.credentials.unit, "the unit's hospital code")
      ->required();
  command.add_option("--db", q->db, "the database to read at the datacenter")->required();
  command.add_option("--ca-file", q->settings.caFile, "certificates to trust for https");
  command.add_flag("--secrets-stdin", q->secretsFromStdin,
                   "read the secure key, then the unit secret, from standard input (else "
                   "TARKO_SECURE_KEY and TARKO_UNIT_SECRET)");
  command.add_option("STATEMENT", q->statement, "the statement")->required();
  command.add_option("OUT", q->out, "the answer's file (.cds, .txt, .hex or .json)")->required();
  return [q](CommandContext& ctx) { return RunRemoteQuery(*q, ctx); };
}

const CommandRegistrar kRemoteQuery(Command{
    "remote-query",
    "send one statement to the datacenter gateway (GetCDSDB) and keep the answer in OUT", Define,
    SecretOptions{{"--key", "--secret"},
                  {"--secrets-stdin"},
                  "Give the key and the secret on standard input or in the environment"}});

}  // namespace
}  // namespace tarko::tools
