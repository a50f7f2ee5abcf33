// Packet files by extension, shared by every tarko-packet command:
//   .cds   the binary packet as it is
//   .txt   dataset text (the packet in Data, and CommandText)
//   .hex   hex text of a Data property: u32 packet length + packet (blanks and line ends ignored
//          on input; 64 digits per line on output)
//   .json  the JSON view of json_view.h
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::tools {

struct PacketFile {
  packet::DataPacket packet;
  std::string commandText;  // only .txt and .json keep one
};

enum class PacketFileKind { Cds, Txt, Hex, Json };
// Throws std::runtime_error for an extension that is none of the four.
PacketFileKind PacketFileKindOf(const std::string& path);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view bytes);
// The pieces one after the other, without joining them first.
void WriteWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces);

PacketFile ReadPacketFile(const std::string& path);
// Writes the packet in the form OUT's extension names.
void WritePacketFile(const std::string& path, const packet::DataPacket& packet,
                     std::string_view commandText = {});

}  // namespace tarko::tools
