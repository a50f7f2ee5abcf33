// tarko-packet convert IN OUT: between .cds, .txt, .hex and .json by extension.
#include <memory>
#include <ostream>

#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/packet_files.h"

namespace tarko::tools {
namespace {

struct ConvertArgs {
  std::string in;
  std::string out;
};

int Convert(const ConvertArgs& a, CommandContext& ctx) {
  PacketFileKind outKind = PacketFileKindOf(a.out);
  PacketFile in = ReadPacketFile(a.in);
  WritePacketFile(a.out, in.packet, in.commandText);
  // These two forms carry the packet alone. Converting a .txt with a command text to .cds still
  // writes the file and returns 0, with a note on standard error.
  if (!in.commandText.empty() && (outKind == PacketFileKind::Cds || outKind == PacketFileKind::Hex))
    ctx.err << "tarko-packet: note: the command text is not kept in " << a.out << "\n";
  return 0;
}

CommandRun Define(CLI::App& command) {
  // The options write into this object and the returned function shares it, so the parsed values
  // are still there when it runs after Define has returned.
  auto a = std::make_shared<ConvertArgs>();
  command.add_option("IN", a->in, "the packet file to read")->required();
  command.add_option("OUT", a->out, "the file to write; its extension names the form")->required();
  return [a](CommandContext& ctx) { return Convert(*a, ctx); };
}

// The last {} leaves `secrets` without a value, so RefuseSecrets lets the arguments pass.
const CommandRegistrar kConvert(
    {"convert", "convert a packet between .cds, .txt, .hex and .json files", Define, {}});

}  // namespace
}  // namespace tarko::tools
