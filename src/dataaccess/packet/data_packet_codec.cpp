// Binary data packet, little-endian throughout:
//
//   packet     = header field{fieldCount} u16:propCount property{propCount} record{recordCount}
//   header     = u32:0xBDE01996 u32:version u32:24 u16:fieldCount u32:recordCount u32:flags
//                u16:firstRecordOffset            (offset of the first record, mod 65536)
//   field      = u8:len name u16:size u16:type u16:attributes u16:propCount property{propCount}
//   property   = u8:len name u16:size u16:type value
//   value      = u32:count bytes{count*size}      when type & 0x80 (array)
//              | uint{size}:len bytes{len}        when type & 0x40 (varying)
//              | bytes{size}                      otherwise
//   record     = u8:status bitmap cell*           (one cell per field whose 2 bits are 00)
//   bitmap     = ceil(fieldCount/4) bytes; field i at bits 2*(i%4) of byte i/4:
//                00 present, 01 NULL, 10 unchanged
//   cell       = uint{size}:len bytes{len}        varying field
//              | bytes{size}                      fixed field
//
// Decoding keeps the records as they are (one copy), so encoding writes them back unchanged.
#include <string>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/value_codec.h"

namespace tarko::packet {
namespace {

constexpr uint32_t kMagic = 0xBDE01996;
constexpr uint32_t kHeaderSize = 24;

Property ReadProperty(ByteReader& in) {
  Property p;
  p.name = std::string(in.shortString());
  p.size = in.u16();
  p.type = in.u16();
  if (p.type & kTypeArray) {
    p.count = in.u32();
    uint64_t bytes = uint64_t{p.count} * p.size;
    if (bytes > in.left()) in.fail("property '" + p.name + "' longer than the packet");
    p.value = std::string(in.take(static_cast<size_t>(bytes)));
  } else if (p.type & kTypeVarying) {
    if (p.size != 1 && p.size != 2 && p.size != 4)
      in.fail("property '" + p.name + "' has a length prefix of " + std::to_string(p.size));
    uint64_t len = in.uint_le(p.size);
    if (len > in.left()) in.fail("property '" + p.name + "' longer than the packet");
    p.value = std::string(in.take(static_cast<size_t>(len)));
  } else {
    p.value = std::string(in.take(p.size));
  }
  return p;
}

void WriteShortString(std::string& out, const std::string& s, const char* what) {
  if (s.size() > 255) throw PacketError(std::string(what) + " '" + s + "' longer than 255 bytes");
  PutShortString(out, s);
}

void WriteProperty(std::string& out, const Property& p) {
  WriteShortString(out, p.name, "Property name");
  PutU16(out, p.size);
  PutU16(out, p.type);
  if (p.type & kTypeArray) {
    if (uint64_t{p.count} * p.size != p.value.size())
      throw PacketError("property '" + p.name + "' holds " + std::to_string(p.value.size()) +
                        " bytes for " + std::to_string(p.count) + " elements");
    PutU32(out, p.count);
  } else if (p.type & kTypeVarying) {
    if (p.size < 8 && p.value.size() >= (uint64_t{1} << (8 * p.size)))
      throw PacketError("property '" + p.name + "' too long for its length prefix");
    PutUInt(out, p.value.size(), p.size);
  } else if (p.value.size() != p.size) {
    throw PacketError("property '" + p.name + "' holds " + std::to_string(p.value.size()) +
                      " bytes, its size is " + std::to_string(p.size));
  }
  out.append(p.value);
}

FieldDesc ReadField(ByteReader& in) {
  FieldDesc f;
  f.name = std::string(in.shortString());
  f.size = in.u16();
  f.type = in.u16();
  f.attributes = in.u16();
  uint16_t props = in.u16();
  for (uint16_t i = 0; i < props; ++i) f.properties.push_back(ReadProperty(in));
  CheckFieldLayout(f);
  return f;
}

void SkipRecord(const std::vector<FieldDesc>& fields, ByteReader& in) {
  in.u8();
  std::string_view bitmap = in.take((fields.size() + 3) / 4);
  for (size_t f = 0; f < fields.size(); ++f) {
    unsigned bits = (static_cast<uint8_t>(bitmap[f / 4]) >> ((f % 4) * 2)) & 3u;
    if (bits == 3) in.fail("cell state 11 in the record bitmap");
    if (bits == 0) ReadCellData(fields[f], in);
  }
}

}  // namespace

size_t DecodeDataPacketLayout(std::string_view bytes, DataPacket& p) {
  ByteReader in(bytes, "Data packet");
  if (in.left() < kHeaderSize) in.fail("shorter than its header");
  if (in.u32() != kMagic) throw PacketError("Not a data packet: wrong signature");
  p.version = in.u32();
  if (in.u32() != kHeaderSize) in.fail("unexpected header size");
  uint16_t fieldCount = in.u16();
  uint32_t recordCount = in.u32();
  p.flags = in.u32();
  uint16_t firstRecord = in.u16();
  for (uint16_t i = 0; i < fieldCount; ++i) p.fields.push_back(ReadField(in));
  uint16_t props = in.u16();
  for (uint16_t i = 0; i < props; ++i) p.properties.push_back(ReadProperty(in));
  if ((in.pos() & 0xFFFF) != firstRecord) in.fail("first record offset does not match");

  size_t recordsStart = in.pos();
  ByteReader records(bytes.substr(recordsStart), "Data packet record");
  // A record is at least one status byte: a count beyond that cannot be right.
  if (recordCount > records.left()) in.fail("record count larger than the packet");
  p.rowOffsets_.reserve(recordCount);
  for (uint32_t r = 0; r < recordCount; ++r) {
    p.rowOffsets_.push_back(records.pos());
    SkipRecord(p.fields, records);
  }
  if (!records.atEnd())
    throw PacketError("Data packet: " + std::to_string(records.left()) +
                      " bytes after the last record");
  return recordsStart;
}

DataPacket DecodeDataPacket(std::string_view bytes) {
  DataPacket p;
  p.rows_.assign(bytes.substr(DecodeDataPacketLayout(bytes, p)));
  return p;
}

DataPacket DecodeDataPacket(std::string&& bytes) {
  DataPacket p;
  // Moving the records to the front of their buffer touches no new memory, unlike a copy.
  bytes.erase(0, DecodeDataPacketLayout(bytes, p));
  p.rows_ = std::move(bytes);
  return p;
}

std::string EncodeDataPacket(const DataPacket& p) {
  std::string out = EncodeDataPacketHead(p);
  out.append(p.rows_);
  return out;
}

std::string EncodeDataPacketHead(const DataPacket& p) {
  if (p.rowOpen_) throw PacketError("Data packet: a row is not finished");
  if (p.fields.size() > 0xFFFF) throw PacketError("too many fields for a data packet");
  if (p.rowOffsets_.size() > 0xFFFFFFFFu) throw PacketError("too many records for a data packet");
  std::string meta;
  for (const auto& f : p.fields) {
    WriteShortString(meta, f.name, "Field name");
    PutU16(meta, f.size);
    PutU16(meta, f.type);
    PutU16(meta, f.attributes);
    if (f.properties.size() > 0xFFFF) throw PacketError("too many field properties");
    PutU16(meta, static_cast<uint16_t>(f.properties.size()));
    for (const auto& prop : f.properties) WriteProperty(meta, prop);
  }
  if (p.properties.size() > 0xFFFF) throw PacketError("too many packet properties");
  PutU16(meta, static_cast<uint16_t>(p.properties.size()));
  for (const auto& prop : p.properties) WriteProperty(meta, prop);

  std::string out;
  out.reserve(kHeaderSize + meta.size() + p.rows_.size());
  PutU32(out, kMagic);
  PutU32(out, p.version);
  PutU32(out, kHeaderSize);
  PutU16(out, static_cast<uint16_t>(p.fields.size()));
  PutU32(out, static_cast<uint32_t>(p.rowOffsets_.size()));
  PutU32(out, p.flags);
  PutU16(out, static_cast<uint16_t>((kHeaderSize + meta.size()) & 0xFFFF));
  out.append(meta);
  return out;
}

}  // namespace tarko::packet
