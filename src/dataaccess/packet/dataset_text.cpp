/*
 * Converts between a data packet with optional command text and the text form of a streamed
 * dataset component, with the component's binary stream as the middle step. Writing encodes the
 * packet, wraps it as the Data property of an object without children, and turns that into text.
 * Reading goes the other way and picks out CommandText and Data. Everything else is skipped by its
 * type tag, and since the stream is read strictly in sequence, each skip must consume exactly the
 * bytes of its value.
 */
#include "dataaccess/packet/dataset_text.h"

#include "common/ascii_text.h"
#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/component_stream.h"

namespace tarko::packet {
namespace {

constexpr std::string_view kClassName = "TClientDataSet";

// Skips one value of the binary form (a property we do not use).
void SkipValue(ByteReader& in);

void SkipProperties(ByteReader& in) {
  // A zero byte in place of a name's length ends the list. Peeking leaves a real length byte for
  // shortString to read.
  while (in.peekU8() != 0) {
    in.shortString();
    SkipValue(in);
  }
  in.u8();
}

// Reads the tag, then as many bytes as that tag implies. Lists and collections recurse, so call
// depth follows the nesting of the input.
void SkipValue(ByteReader& in) {
  auto tag = static_cast<StreamTag>(in.u8());
  switch (tag) {
    case StreamTag::List:
      while (in.peekU8() != 0) SkipValue(in);
      in.u8();
      return;
    case StreamTag::Int8:
      return in.skip(1);
    case StreamTag::Int16:
      return in.skip(2);
    case StreamTag::Int32:
    case StreamTag::Single:
      return in.skip(4);
    case StreamTag::Int64:
    case StreamTag::Double:
    case StreamTag::Date:
    case StreamTag::Currency:
      return in.skip(8);
    case StreamTag::Extended:
      return in.skip(10);
    case StreamTag::String:
    case StreamTag::Ident:
      in.shortString();
      return;
    case StreamTag::LString:
    case StreamTag::Binary:
    case StreamTag::Utf8String:
      return in.skip(in.u32());
    case StreamTag::WString: {
      uint32_t n = in.u32();
      // Checked by division because n * 2 is computed in 32 bits: n = 0x80000000 would wrap to 0
      // and skip nothing.
      if (n > in.left() / 2) in.fail("wide string longer than the stream");
      return in.skip(n * 2);
    }
    case StreamTag::False:
    case StreamTag::True:
    case StreamTag::Nil:
      return;
    case StreamTag::Set:
      // The empty name that ends the set is consumed by the loop condition itself, so no
      // terminator byte is left to read.
      while (!in.shortString().empty()) {
      }
      return;
    case StreamTag::Collection:
      while (in.peekU8() != 0) {
        auto t = static_cast<StreamTag>(in.u8());
        // An item may carry an integer before its list tag; it is skipped and the next tag read in
        // its place.
        if (t == StreamTag::Int8 || t == StreamTag::Int16 || t == StreamTag::Int32) {
          in.skip(t == StreamTag::Int8 ? 1 : t == StreamTag::Int16 ? 2 : 4);
          t = static_cast<StreamTag>(in.u8());
        }
        if (t != StreamTag::List) in.fail("collection item expected");
        SkipProperties(in);
      }
      in.u8();
      return;
    // The length of an unknown value cannot be told, so there is no way to go on to the next
    // property.
    default:
      in.fail("unknown value tag " + std::to_string(static_cast<int>(tag)));
  }
}

// 8-bit bytes of a string value; wide characters above 255 become '?'.
std::string StringValue(ByteReader& in) {
  auto tag = static_cast<StreamTag>(in.u8());
  switch (tag) {
    case StreamTag::String:
      return std::string(in.shortString());
    case StreamTag::LString:
    case StreamTag::Utf8String:
      // Bytes are returned as stored, so a UTF-8 value stays UTF-8.
      return std::string(in.take(in.u32()));
    case StreamTag::WString: {
      uint32_t n = in.u32();
      if (n > in.left() / 2) in.fail("wide string longer than the stream");
      std::string s;
      // n counts 16-bit units, so a character stored as a surrogate pair becomes two question
      // marks.
      for (uint32_t i = 0; i < n; ++i) {
        uint16_t u = in.u16();
        s.push_back(u > 255 ? '?' : static_cast<char>(u));
      }
      return s;
    }
    default:
      in.fail("CommandText is not a string");
  }
}

void SkipObject(ByteReader& in) {
  // A byte with high nibble F is an optional prefix, and its bit 2 announces a value to skip: 0xF2
  // has one, 0xF1 does not. Any other byte is left in place as the class name's length.
  if ((in.peekU8() & 0xF0) == 0xF0 && (in.u8() & 2)) SkipValue(in);
  in.shortString();
  in.shortString();
  SkipProperties(in);
  while (in.peekU8() != 0) SkipObject(in);
  in.u8();
}

}  // namespace

std::string ClientDataSetBinary(const DataPacket& packet, std::string_view commandText) {
  std::string bytes = EncodeDataPacket(packet);
  std::string out(kStreamSignature);
  PutShortString(out, kClassName);
  PutShortString(out, "");
  if (!commandText.empty()) {
    PutShortString(out, "CommandText");
    // A short string has a one-byte length, so 255 bytes is its limit; from 256 on the form with a
    // 32-bit length is used.
    if (commandText.size() <= 255) {
      PutU8(out, static_cast<uint8_t>(StreamTag::String));
      PutShortString(out, commandText);
    } else {
      PutU8(out, static_cast<uint8_t>(StreamTag::LString));
      PutU32(out, static_cast<uint32_t>(commandText.size()));
      out.append(commandText);
    }
  }
  PutShortString(out, "Data");
  PutU8(out, static_cast<uint8_t>(StreamTag::Binary));
  // Two lengths are written, the outer one counting the inner: a 100-byte packet gives 104, then
  // 100.
  PutU32(out, static_cast<uint32_t>(bytes.size() + 4));
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
  PutU8(out, 0);  // end of properties
  PutU8(out, 0);  // no child objects
  return out;
}

DatasetTextContent ClientDataSetFromBinary(std::string_view binary) {
  ByteReader in(binary, "Dataset text");
  if (in.left() < 4 || in.take(4) != kStreamSignature)
    throw PacketError("Dataset text: not a streamed component");
  if ((in.peekU8() & 0xF0) == 0xF0 && (in.u8() & 2)) SkipValue(in);
  std::string_view cls = in.shortString();
  if (!EqualsNoCase(cls, kClassName))
    throw PacketError("Dataset text: object of class " + std::string(cls) + ", not " +
                      std::string(kClassName));
  in.shortString();
  DatasetTextContent content;
  bool haveData = false;
  // Properties may come in any order, and a repeated one replaces the earlier value.
  while (in.peekU8() != 0) {
    std::string_view name = in.shortString();
    if (EqualsNoCase(name, "CommandText")) {
      content.commandText = StringValue(in);
    } else if (EqualsNoCase(name, "Data")) {
      if (in.u8() != static_cast<uint8_t>(StreamTag::Binary)) in.fail("Data is not binary");
      std::string_view data = in.take(in.u32());
      // The size test comes first, as data.size() - 4 would wrap around for shorter data. A
      // 104-byte value must begin with 100.
      if (data.size() < 4 || GetUInt(data.substr(0, 4)) != data.size() - 4)
        throw PacketError("Dataset text: Data length prefix does not match its size");
      content.packet = DecodeDataPacket(data.substr(4));
      haveData = true;
    } else {
      SkipValue(in);
    }
  }
  // Closes the property list; child objects follow, then a second zero byte closes the object,
  // after which nothing may remain.
  in.u8();
  while (in.peekU8() != 0) SkipObject(in);
  in.u8();
  if (!in.atEnd()) in.fail("bytes after the object");
  // Data is required, while a missing CommandText is accepted.
  if (!haveData) throw PacketError("Dataset text: no Data property");
  return content;
}

std::string PacketToDatasetText(const DataPacket& packet, std::string_view commandText) {
  return ObjectBinaryToText(ClientDataSetBinary(packet, commandText));
}

// Only the packet and command text survive. The object's name, other properties and children are
// dropped, so PacketToDatasetText does not restore them.
DatasetTextContent DatasetTextToPacket(std::string_view text) {
  return ClientDataSetFromBinary(ObjectTextToBinary(text));
}

}  // namespace tarko::packet
