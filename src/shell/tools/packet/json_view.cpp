// JSON view:
//   { "format": "tarko-packet-json/1", "version": n, "flags": n, "commandText": s8,
//     "fields": [ { "name": s8, "kind": text, "type": n, "size": n, "attributes": n,
//                   "properties": [prop] } ],
//     "properties": [prop],
//     "rows": [ { "status": n, "values": [cell] } ] }
//   prop = { "name": s8, "type": n, "size": n, "count": n (arrays only), "hex": raw value }
//   cell = null (NULL) | {"unchanged": true}
//        | number (Int, UInt, Float) | true/false (Bool) | "NaN"/"Infinity"/"-Infinity" (Float)
//        | text (Bcd/FmtBcd decimal, Date "yyyy-mm-dd", Time "hh:nn:ss[.zzz]",
//                Timestamp "yyyy-mm-dd hh:nn:ss[.zzz]", ZString s8, Unicode as real text)
//        | {"base64": ...} (Bytes)
//        | {"hex": raw cell bytes} whenever the forms above would not give the same bytes back
//   s8 = 8-bit bytes, each byte b as the character U+00bb (written as \u00XX above 127): the
//        mapping of the JSON transport (wire/latin1.h)
#include "shell/tools/packet/json_view.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/value_codec.h"
#include "dataaccess/packet/value_convert.h"
#include "shell/tools/packet/packet_files.h"
#include "shell/tools/packet/text_display.h"
#include "wire/latin1.h"

namespace tarko::tools {
namespace {

using json = nlohmann::ordered_json;
using namespace tarko::packet;

// PacketToJson writes this value and JsonToPacket refuses a document whose "format" differs, so
// changing it makes earlier views unreadable.
constexpr const char* kFormat = "tarko-packet-json/1";

// The name is only there for whoever reads the JSON. JsonToPacket ignores "kind" and restores the
// field from type, size and attributes, so editing the name alone changes nothing.
const char* KindName(FieldKind k) {
  switch (k) {
    case FieldKind::Int:
      return "Int";
    case FieldKind::UInt:
      return "UInt";
    case FieldKind::Bool:
      return "Bool";
    case FieldKind::Float:
      return "Float";
    case FieldKind::Bcd:
      return "Bcd";
    case FieldKind::Date:
      return "Date";
    case FieldKind::Time:
      return "Time";
    case FieldKind::Timestamp:
      return "Timestamp";
    case FieldKind::ZString:
      return "ZString";
    case FieldKind::Unicode:
      return "Unicode";
    case FieldKind::Bytes:
      return "Bytes";
    case FieldKind::FmtBcd:
      return "FmtBcd";
    default:
      return "Other";
  }
}

// Takes three bytes at a time as one 24-bit number and cuts it into four 6-bit indexes into k. The
// casts to uint8_t keep bytes above 127 from sign-extending into the neighbouring bits.
std::string Base64(std::string_view in) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8) |
                 static_cast<uint8_t>(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // One or two bytes are left; they are filled up with zero bits, and '=' completes the four
  // characters. "Ma" gives v = 0x4D6100, indexes 19, 22 and 4, so "TWE="; "M" alone gives "TQ==".
  if (i < in.size()) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    out += {k[v >> 18], k[(v >> 12) & 63]};
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Gathers six bits per character in acc and emits a byte whenever eight are waiting: "TWE=" yields
// 'M' after W with 4 bits left, 'a' after E with 2 left, then stops at '='. Bits already emitted
// stay in acc until they shift out of its top; the 0xFF mask hides them. Blanks and line breaks
// count as bad characters and throw.
std::string Unbase64(const std::string& in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = (c >= 'A' && c <= 'Z')   ? c - 'A'
            : (c >= 'a' && c <= 'z') ? c - 'a' + 26
            : (c >= '0' && c <= '9') ? c - '0' + 52
            : c == '+'               ? 62
            : c == '/'               ? 63
            : c == '='               ? -2
                                     : -1;
    if (v == -1) throw std::runtime_error("bad base64 text");
    if (v == -2) break;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

json PropertyJson(const Property& p) {
  json j = {{"name", wire::BytesToLatin1Utf8(p.name)}, {"type", p.type}, {"size", p.size}};
  // The count exists only when type has the kTypeArray bit. PropertyFromJson tests the same bit,
  // so the two conditions must change together.
  if (p.type & kTypeArray) j["count"] = p.count;
  j["hex"] = HexBytes(p.value);
  return j;
}

// at() throws when a key is absent, so the keys PropertyJson writes are required here, "count"
// only for arrays.
Property PropertyFromJson(const json& j) {
  Property p;
  p.name = wire::Latin1Utf8ToBytes(j.at("name").get<std::string>());
  p.type = j.at("type").get<uint16_t>();
  p.size = j.at("size").get<uint16_t>();
  if (p.type & kTypeArray) p.count = j.at("count").get<uint32_t>();
  p.value = HexDecode(j.at("hex").get<std::string>());
  return p;
}

// The natural JSON form of a present cell.
json NaturalCell(const FieldDesc& f, std::string_view raw) {
  // The cases below must ask for the alternative that DecodeCellData stores for the kind, as
  // std::get throws on a different one.
  Value v = DecodeCellData(f, raw);
  switch (f.kind()) {
    case FieldKind::Int:
      return std::get<int64_t>(v);
    case FieldKind::UInt:
      return std::get<uint64_t>(v);
    case FieldKind::Bool:
      return std::get<bool>(v);
    case FieldKind::Float: {
      double d = std::get<double>(v);
      // JSON has no NaN or infinity, and the library would dump them as null, which JsonToPacket
      // takes for a NULL cell.
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      return d;
    }
    case FieldKind::ZString:
      return wire::BytesToLatin1Utf8(std::get<std::string>(v));
    case FieldKind::Unicode: {
      std::optional<std::string> u = Utf16LeToUtf8(std::get<std::string>(v));
      // Utf16LeToUtf8 refuses odd lengths and unpaired surrogates; such text is kept as hex.
      if (!u) return json{{"hex", HexBytes(raw)}};
      return *u;
    }
    case FieldKind::Bytes:
      return json{{"base64", Base64(std::get<std::string>(v))}};
    default:
      return ValueToText(v);
  }
}

// Cell data (length prefix stripped) of a JSON cell.
std::string CellFromJson(const FieldDesc& f, const json& j) {
  // Tested before the kind, so a cell of any field can be given as hex. The bytes are returned as
  // they are, without passing through AppendCellValue.
  if (j.is_object() && j.contains("hex")) return HexDecode(j.at("hex").get<std::string>());
  if (j.is_object() && j.contains("base64")) return Unbase64(j.at("base64").get<std::string>());
  Value v;
  switch (f.kind()) {
    case FieldKind::Int:
      v = j.get<int64_t>();
      break;
    case FieldKind::UInt:
      v = j.get<uint64_t>();
      break;
    case FieldKind::Bool:
      v = j.get<bool>();
      break;
    case FieldKind::Float:
      // A string is accepted only for the three values NaturalCell writes as text; a number in
      // quotes such as "1.5" throws.
      if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s == "NaN")
          v = std::nan("");
        else if (s == "Infinity")
          v = HUGE_VAL;
        else if (s == "-Infinity")
          v = -HUGE_VAL;
        else
          throw std::runtime_error("bad float '" + s + "'");
      } else {
        v = j.get<double>();
      }
      break;
    case FieldKind::ZString:
      v = wire::Latin1Utf8ToBytes(j.get<std::string>());
      break;
    case FieldKind::Unicode: {
      std::optional<std::string> u = Utf8ToUtf16Le(j.get<std::string>());
      if (!u) throw std::runtime_error("Unicode value is not valid UTF-8");
      v = *u;
      break;
    }
    case FieldKind::Bcd:
    case FieldKind::FmtBcd:
      v = Decimal{j.get<std::string>()};
      break;
    default:
      v = j.get<std::string>();
  }
  std::string cell;
  AppendCellValue(f, v, cell);
  // AppendCellValue encodes the value for this field, and reading it back through ReadCellData
  // drops the length prefix, so the result can be compared with the raw value in CellJson and
  // given to setRaw in JsonToPacket.
  ByteReader in(cell, "JSON cell");
  return std::string(ReadCellData(f, in));
}

// Tests the natural form by converting it back and comparing bytes, and uses hex when they differ
// or the conversion throws. For example, a NaN whose bits differ from those of std::nan("") would
// come back changed, so it is written as hex.
json CellJson(const FieldDesc& f, std::string_view raw) {
  json natural = NaturalCell(f, raw);
  try {
    if (CellFromJson(f, natural) == raw) return natural;
  } catch (const std::exception&) {
    // falls back to the raw bytes below
  }
  return json{{"hex", HexBytes(raw)}};
}

}  // namespace

// Rows hold their values by position, in the order of "fields", and ordered_json keeps the keys in
// the order they are added here.
std::string PacketToJson(const DataPacket& p, std::string_view commandText) {
  json j;
  j["format"] = kFormat;
  j["version"] = p.version;
  j["flags"] = p.flags;
  j["commandText"] = wire::BytesToLatin1Utf8(commandText);
  j["fields"] = json::array();
  for (const auto& f : p.fields) {
    json props = json::array();
    for (const auto& prop : f.properties) props.push_back(PropertyJson(prop));
    j["fields"].push_back({{"name", wire::BytesToLatin1Utf8(f.name)},
                           {"kind", KindName(f.kind())},
                           {"type", f.type},
                           {"size", f.size},
                           {"attributes", f.attributes},
                           {"properties", props}});
  }
  j["properties"] = json::array();
  for (const auto& prop : p.properties) j["properties"].push_back(PropertyJson(prop));
  j["rows"] = json::array();
  for (size_t r = 0; r < p.rowCount(); ++r) {
    json values = json::array();
    for (size_t f = 0; f < p.fieldCount(); ++f) {
      switch (p.cellState(r, f)) {
        case CellState::Null:
          values.push_back(nullptr);
          break;
        case CellState::Unchanged:
          values.push_back({{"unchanged", true}});
          break;
        case CellState::Present:
          values.push_back(CellJson(p.fields[f], p.rawValue(r, f)));
      }
    }
    j["rows"].push_back({{"status", p.rowStatus(r)}, {"values", values}});
  }
  return j.dump(1, ' ', true) + "\n";
}

PacketFile JsonToPacket(std::string_view text) {
  json j = json::parse(text);
  if (j.value("format", "") != kFormat)
    throw std::runtime_error(std::string("not a packet JSON view (\"format\" is not \"") + kFormat +
                             "\")");
  PacketFile out;
  DataPacket& p = out.packet;
  p.version = j.at("version").get<uint32_t>();
  p.flags = j.at("flags").get<uint32_t>();
  // Unlike version, flags, fields and rows, the command text may be absent and is then empty; the
  // property lists and field attributes are optional in the same way.
  out.commandText = wire::Latin1Utf8ToBytes(j.value("commandText", ""));
  for (const auto& jf : j.at("fields")) {
    FieldDesc f;
    f.name = wire::Latin1Utf8ToBytes(jf.at("name").get<std::string>());
    f.type = jf.at("type").get<uint16_t>();
    f.size = jf.at("size").get<uint16_t>();
    f.attributes = jf.value("attributes", uint16_t{0});
    for (const auto& jp : jf.value("properties", json::array()))
      f.properties.push_back(PropertyFromJson(jp));
    // Checked before the field is stored, because the cells below are encoded by its layout.
    CheckFieldLayout(f);
    p.fields.push_back(std::move(f));
  }
  for (const auto& jp : j.value("properties", json::array()))
    p.properties.push_back(PropertyFromJson(jp));
  // Rows come after the fields because the value count and the cell encoding depend on the
  // complete field list. They are numbered from 1 in messages.
  size_t rowNo = 0;
  for (const auto& jr : j.at("rows")) {
    ++rowNo;
    const json& values = jr.at("values");
    // Keeps values[f] below in range: operator[] on a const JSON array does not check its index.
    if (values.size() != p.fieldCount())
      throw std::runtime_error("row " + std::to_string(rowNo) + " has " +
                               std::to_string(values.size()) + " values for " +
                               std::to_string(p.fieldCount()) + " fields");
    RowWriter w = p.appendRow(jr.at("status").get<uint8_t>());
    for (size_t f = 0; f < p.fieldCount(); ++f) {
      const json& cell = values[f];
      try {
        // Null and unchanged cells carry no data, so they are settled before any conversion. An
        // object without "unchanged", such as {"hex": ...}, yields the default false and goes on
        // to CellFromJson.
        if (cell.is_null())
          w.setNull();
        else if (cell.is_object() && cell.value("unchanged", false))
          w.setUnchanged();
        else
          w.setRaw(CellFromJson(p.fields[f], cell));
      } catch (const std::exception& e) {
        // Adds the place to the message; whatever exception type was caught, the caller sees a
        // runtime_error.
        throw std::runtime_error("row " + std::to_string(rowNo) + ", field '" + p.fields[f].name +
                                 "': " + e.what());
      }
    }
    // Reached only after each field of the row has been set, in field order.
    w.finish();
  }
  return out;
}

}  // namespace tarko::tools
