// tarko-packet remote-query: sends one GetCDSDB to the datacenter gateway through the agent's
// remote-function client and keeps the answer as a packet file. The secure key and the unit
// secret come from TARKO_SECURE_KEY / TARKO_UNIT_SECRET or from standard input (two lines: key,
// then secret), never from the command line, where other users of the machine could read them.
#include <iostream>
#include <string>

#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/rtc_client.h"
#include "wire/cds_calls.h"
#include "platform/environment.h"
#include "shell/tools/packet/command_arguments.h"
#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/packet_files.h"

namespace tarko::tools {
namespace {

struct RemoteQueryArgs {
  remote::HttpSettings settings;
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

RemoteQueryArgs ParseRemoteQueryArgs(const std::vector<std::string>& args) {
  RemoteQueryArgs q;
  const std::vector<std::string> positional =
      ParseOptions(args, [&q](const std::string& a, const OptionValue& value) {
        if (a == "--url") {
          ParseUrl(value(), q.settings);
        } else if (a == "--hcode") {
          q.settings.credentials.unit = value();
        } else if (a == "--db") {
          q.db = value();
        } else if (a == "--ca-file") {
          q.settings.caFile = value();
        } else if (a == "--secrets-stdin") {
          q.secretsFromStdin = true;
        } else if (a.starts_with("--key") || a.starts_with("--secret")) {
          throw UsageError("Give the key and the secret on standard input or in the environment");
        } else {
          return false;
        }
        return true;
      });
  if (q.settings.host.empty()) throw UsageError("--url is required");
  if (q.settings.credentials.unit.empty()) throw UsageError("--hcode is required");
  if (q.db.empty()) throw UsageError("--db is required");
  if (positional.size() != 2) throw UsageError("Give one statement and one output file");
  q.statement = positional[0];
  q.out = positional[1];
  PacketFileKindOf(q.out);  // refuse an unknown extension before calling anyone
  return q;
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

int RunRemoteQuery(CommandContext& ctx) {
  RemoteQueryArgs q = ParseRemoteQueryArgs(ctx.args);
  ReadSecrets(q);
  remote::RtcClient client(q.settings);
  const wire::WireValue answer =
      client.Call(wire::GetCDSDBCall(q.settings.credentials.unit, q.db, q.statement));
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
  const packet::DatasetTextContent content = packet::DatasetTextToPacket(answer.text);
  WritePacketFile(q.out, content.packet, q.statement);
  ctx.out << content.packet.rowCount() << " rows, " << content.packet.fieldCount()
          << " fields written to " << q.out << "\n";
  return 0;
}

const CommandRegistrar kRemoteQuery(Command{
    "remote-query",
    "remote-query --url URL --hcode HCODE --db DB [--ca-file FILE] [--secrets-stdin] "
    "\"STATEMENT\" OUT",
    "send one statement to the datacenter gateway (GetCDSDB) and keep the answer in OUT",
    RunRemoteQuery});

}  // namespace
}  // namespace tarko::tools
