// Dataset text: the component-streaming text form of one client dataset carrying the packet in
// `Data` and the statement in `CommandText` (grammar in docs/dataset-text.md), and the zlib
// "compressed text" of the DataSnap transport. Texts are 8-bit byte strings.
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

struct DatasetTextContent {
  DataPacket packet;
  std::string commandText;  // empty when the text has none
};

// Packet (and optional command text) -> dataset text, lines ended with CR LF.
std::string PacketToDatasetText(const DataPacket& packet, std::string_view commandText = {});
// Dataset text -> packet and command text; throws PacketError on text that is not a streamed
// client dataset or whose Data is not a valid packet.
DatasetTextContent DatasetTextToPacket(std::string_view text);

// The binary form of component streaming ("TPF0") of a client dataset with that packet and
// command text, and back; the text conversions go through it.
std::string ClientDataSetBinary(const DataPacket& packet, std::string_view commandText = {});
DatasetTextContent ClientDataSetFromBinary(std::string_view binary);

class ClientDataSet;
// The system's names: a working copy (its current rows and command text) <-> dataset text.
// TextToClientDataSet replaces the working copy's rows, fields and command text.
std::string ClientDataSetToText(const ClientDataSet& dataset);
void TextToClientDataSet(std::string_view text, ClientDataSet& dataset);

// zlib container, default level; throws PacketError carrying zlib's message on corrupt input
// (an empty text included). A peer's text is decompressed with a bound on the result, so a small
// hostile input cannot expand without limit.
std::string CompressPacketString(std::string_view text);
// The same at zlib level 0..9 (-1: the default); the text inflates alike at every level.
std::string CompressPacketString(std::string_view text, int level);
std::string DecompressPacketString(std::string_view compressed,
                                   size_t maxOutputBytes = static_cast<size_t>(-1));

}  // namespace tarko::packet
