/*
 * Loads and stores a packet in one of four file forms, chosen by the path's extension alone.
 * Reading takes the whole file into memory and hands its bytes to the decoder for that form;
 * writing encodes the packet and passes the bytes to WriteWholeFile. The .cds and .hex forms hold
 * only the packet, so the command text is dropped on writing and empty on reading. Failures are
 * reported by exceptions.
 */
#include "shell/tools/packet/packet_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/ascii_text.h"
#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/dataset_text.h"
#include "shell/tools/packet/json_view.h"
#include "shell/tools/packet/text_display.h"

namespace tarko::tools {
namespace {

// The result includes the dot and is in lower case: "out.TXT" gives ".txt". A dot before the last
// slash belongs to a directory, so "a.b/file" gives "".
std::string Extension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return AsciiLowerCase(path.substr(dot));
}

std::string HexLines(std::string_view bytes) {
  std::string hex = HexBytes(bytes), out;
  for (size_t i = 0; i < hex.size(); i += 64) out += hex.substr(i, 64) + "\n";
  return out;
}

}  // namespace

PacketFileKind PacketFileKindOf(const std::string& path) {
  std::string ext = Extension(path);
  if (ext == ".cds") return PacketFileKind::Cds;
  if (ext == ".txt") return PacketFileKind::Txt;
  if (ext == ".hex") return PacketFileKind::Hex;
  if (ext == ".json") return PacketFileKind::Json;
  throw std::runtime_error("'" + path +
                           "': unknown file extension (use .cds, .txt, .hex or .json)");
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "'");
  std::ostringstream s;
  s << in.rdbuf();
  // Tests the input stream, not s: inserting an empty file sets the fail bit on s, yet an empty
  // file is a valid read that returns "".
  if (in.bad()) throw std::runtime_error("cannot read '" + path + "'");
  return s.str();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  WriteWholeFile(path, {bytes});
}

void WriteWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create '" + path + "'");
  for (std::string_view bytes : pieces)
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test must come after it to catch errors that appear only
  // then, such as a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write '" + path + "'");
}

PacketFile ReadPacketFile(const std::string& path) {
  // Resolved before reading, so an unknown extension is reported even if the file does not exist.
  PacketFileKind kind = PacketFileKindOf(path);
  std::string bytes = ReadWholeFile(path);
  switch (kind) {
    case PacketFileKind::Cds:
      return {packet::DecodeDataPacket(bytes), {}};
    case PacketFileKind::Txt: {
      packet::DatasetTextContent c = packet::DatasetTextToPacket(bytes);
      return {std::move(c.packet), std::move(c.commandText)};
    }
    case PacketFileKind::Hex: {
      std::string data = HexDecode(bytes);
      // A packet of 100 bytes needs a prefix of 100 and 104 bytes in all. The size test comes
      // first because size() - 4 is unsigned and would wrap for shorter data.
      if (data.size() < 4 ||
          packet::GetUInt(std::string_view(data).substr(0, 4)) != data.size() - 4)
        throw std::runtime_error("'" + path + "': the length prefix does not match the data");
      return {packet::DecodeDataPacket(std::string_view(data).substr(4)), {}};
    }
    case PacketFileKind::Json:
      return JsonToPacket(bytes);
  }
  throw std::logic_error("unreachable");
}

void WritePacketFile(const std::string& path, const packet::DataPacket& p,
                     std::string_view commandText) {
  // An unknown extension throws here, before an existing file at the path is truncated.
  switch (PacketFileKindOf(path)) {
    case PacketFileKind::Cds:
      // A large packet's records are written from the packet itself, not from a copy.
      return WriteWholeFile(path, {packet::EncodeDataPacketHead(p), p.encodedRows()});
    case PacketFileKind::Txt:
      return WriteWholeFile(path, packet::PacketToDatasetText(p, commandText));
    case PacketFileKind::Hex: {
      std::string bytes = packet::EncodeDataPacket(p), data;
      packet::PutU32(data, static_cast<uint32_t>(bytes.size()));
      data += bytes;
      return WriteWholeFile(path, HexLines(data));
    }
    case PacketFileKind::Json:
      return WriteWholeFile(path, PacketToJson(p, commandText));
  }
}

}  // namespace tarko::tools
