// tarko-packet convert IN OUT: between .cds, .txt, .hex and .json by extension.
#include <ostream>

#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/packet_files.h"

namespace tarko::tools {
namespace {

int Convert(CommandContext& ctx) {
  if (ctx.args.size() != 2) throw UsageError("convert takes an input and an output file");
  PacketFileKind outKind = PacketFileKindOf(ctx.args[1]);
  PacketFile in = ReadPacketFile(ctx.args[0]);
  WritePacketFile(ctx.args[1], in.packet, in.commandText);
  if (!in.commandText.empty() && (outKind == PacketFileKind::Cds || outKind == PacketFileKind::Hex))
    ctx.err << "tarko-packet: note: the command text is not kept in " << ctx.args[1] << "\n";
  return 0;
}

const CommandRegistrar kConvert({"convert", "convert IN OUT",
                                 "convert a packet between .cds, .txt, .hex and .json files",
                                 Convert});

}  // namespace
}  // namespace tarko::tools
