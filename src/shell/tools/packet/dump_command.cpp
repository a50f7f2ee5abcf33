// tarko-packet dump FILE: fields, properties and rows of a packet, for an operator's eyes.
// 8-bit text is shown as UTF-8 read from TIS-620.
#include <memory>
#include <ostream>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/tis620.h"
#include "dataaccess/packet/value_convert.h"
#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/packet_files.h"
#include "shell/tools/packet/text_display.h"

namespace tarko::tools {
namespace {

using namespace tarko::packet;

// The low six bits of the type are the kind and index kNames: 9 gives "ZString", with " varying"
// added if the field is so marked. 0x12 lies beyond the table and is named apart; another kind
// from 16 up shows its number, such as "type 20".
std::string KindText(const FieldDesc& f) {
  static const char* const kNames[] = {
      "?",         "Int",     "UInt",    "Bool",  "Float", "Bcd",   "Date",        "Time",
      "Timestamp", "ZString", "Unicode", "Bytes", "ADT",   "Array", "NestedTable", "Ref"};
  unsigned k = f.type & 0x3F;
  std::string s = k == 0x12 ? "FmtBcd" : k < 16 ? kNames[k] : "type " + std::to_string(k);
  if (f.varying()) s += " varying";
  return s;
}

// Names follow the order of the table, as in "hidden,required"; "-" means none of the listed bits
// is set.
std::string AttributeText(uint16_t a) {
  std::string s;
  const std::pair<uint16_t, const char*> names[] = {{kAttrHidden, "hidden"},
                                                    {kAttrReadOnly, "readonly"},
                                                    {kAttrRequired, "required"},
                                                    {kAttrLink, "link"},
                                                    {kAttrUnnamed, "unnamed"}};
  for (const auto& [bit, name] : names)
    if (a & bit) s += std::string(s.empty() ? "" : ",") + name;
  return s.empty() ? "-" : s;
}

// Zero means no flag at all, so it is answered first. Otherwise the set bits are joined in table
// order: deleted with detail updates gives "deleted+detail".
std::string StatusText(uint8_t s) {
  if (s == 0) return "unmodified";
  std::string t;
  const std::pair<uint8_t, const char*> names[] = {
      {kRecOriginal, "original"}, {kRecDeleted, "deleted"}, {kRecInserted, "inserted"},
      {kRecModified, "modified"}, {kRecUnused, "unused"},   {kRecDetailUpdates, "detail"}};
  for (const auto& [bit, name] : names)
    if (s & bit) t += std::string(t.empty() ? "" : "+") + name;
  return t;
}

// Picks the form from type and size: arrays of 4-byte elements as a list, varying strings as
// quoted text, fixed integers as a number. What fits none of these is shown as hex, so no property
// is left out.
std::string PropertyText(const Property& p) {
  unsigned base = p.type & 0x3F;
  if ((p.type & kTypeArray) && p.size == 4) {
    std::string s = "[";
    // A size above 1 means a number already follows the bracket, so 1, 2 and 3 become "[1, 2, 3]".
    for (uint32_t v : U32ArrayValues(p)) s += (s.size() > 1 ? ", " : "") + std::to_string(v);
    return s + "]";
  }
  if ((p.type & kTypeVarying) && base == static_cast<unsigned>(FieldKind::ZString)) {
    // Trailing zero bytes are cut so that they do not appear inside the quotes.
    std::string v = p.value;
    while (!v.empty() && v.back() == '\0') v.pop_back();
    return "'" + OneLine(Tis620ToUtf8(v)) + "'";
  }
  // Kinds 1 and 2 are Int and UInt; a size outside 1 to 8 bytes falls through to hex.
  if (!(p.type & (kTypeArray | kTypeVarying)) && p.size >= 1 && p.size <= 8 &&
      (base == 1 || base == 2))
    return std::to_string(GetUInt(p.value));
  return "0x" + HexBytes(p.value);
}

bool IsTextBlob(const FieldDesc& f) {
  const Property* sub = f.findProperty("SUBTYPE");
  if (sub == nullptr) return false;
  std::string v = sub->value;
  // rfind with position 0 tests only the beginning, so a value with bytes after "Text", such as a
  // closing zero, matches too. The comparison is case-sensitive.
  return v.rfind("Text", 0) == 0 || v.rfind("Memo", 0) == 0;
}

// The cell's state is settled first, and a value is fetched only for a present cell. That keeps
// NULL, a value left unchanged and an empty string apart: the last one shows as ''.
std::string CellText(const DataPacket& p, size_t r, size_t f) {
  switch (p.cellState(r, f)) {
    case CellState::Null:
      return "NULL";
    case CellState::Unchanged:
      return "(unchanged)";
    case CellState::Present:
      break;
  }
  const FieldDesc& fd = p.fields[f];
  std::string_view raw = p.rawValue(r, f);
  switch (fd.kind()) {
    case FieldKind::ZString:
      return "'" + OneLine(Tis620ToUtf8(ValueToText(p.value(r, f)))) + "'";
    case FieldKind::Unicode: {
      // Bytes that do not convert from UTF-16 are shown as hex instead of being dropped.
      std::optional<std::string> u = Utf16LeToUtf8(raw);
      return u ? "'" + OneLine(*u) + "'" : "0x" + HexBytes(raw);
    }
    case FieldKind::Bytes: {
      // Text blobs are shown whole; other bytes only by their size and first 16 bytes. A 20-byte
      // value gives "<20 bytes> 0x", the hex of 16 bytes and "...", while one of 16 or fewer is
      // complete and has no dots.
      if (IsTextBlob(fd)) return "'" + OneLine(Tis620ToUtf8(raw)) + "'";
      std::string head = HexBytes(raw.substr(0, 16));
      return "<" + std::to_string(raw.size()) + " bytes> 0x" + head +
             (raw.size() > 16 ? "..." : "");
    }
    default:
      return ValueToText(p.value(r, f));
  }
}

// Prints from the general to the single value: packet line, fields, packet properties, rows.
// Fields and rows are numbered from 1, though the indexes used on the packet start at 0.
int Dump(const std::string& path, CommandContext& ctx) {
  PacketFile file = ReadPacketFile(path);
  const DataPacket& p = file.packet;
  std::ostream& out = ctx.out;
  out << "Packet: version " << p.version << ", " << p.fieldCount() << " fields, " << p.rowCount()
      << " records" << (p.isDelta() ? ", delta" : "") << "\n";
  if (!file.commandText.empty())
    out << "CommandText: " << OneLine(Tis620ToUtf8(file.commandText)) << "\n";
  out << "Fields:\n";
  for (size_t i = 0; i < p.fieldCount(); ++i) {
    const FieldDesc& f = p.fields[i];
    out << "  " << i + 1 << ". " << Tis620ToUtf8(f.name) << ": " << KindText(f) << ", size "
        << f.size << ", attributes " << AttributeText(f.attributes);
    for (const auto& prop : f.properties) out << ", " << prop.name << "=" << PropertyText(prop);
    out << "\n";
  }
  out << "Properties:" << (p.properties.empty() ? " none" : "") << "\n";
  for (const auto& prop : p.properties)
    out << "  " << prop.name << " = " << PropertyText(prop) << "\n";
  out << "Rows:\n";
  for (size_t r = 0; r < p.rowCount(); ++r) {
    out << "  " << r + 1 << " [" << StatusText(p.rowStatus(r)) << "]";
    for (size_t f = 0; f < p.fieldCount(); ++f)
      out << (f == 0 ? " " : " | ") << Tis620ToUtf8(p.fields[f].name) << "=" << CellText(p, r, f);
    out << "\n";
  }
  return 0;
}

CommandRun Define(CLI::App& command) {
  // Shared with the returned function, because the parser fills the path in only after Define has
  // returned.
  auto path = std::make_shared<std::string>();
  command.add_option("FILE", *path, "a .cds, .txt, .hex or .json packet file")->required();
  return [path](CommandContext& ctx) { return Dump(*path, ctx); };
}

const CommandRegistrar kDump(
    {"dump", "show fields, properties and rows of a .cds, .txt, .hex or .json file", Define, {}});

}  // namespace
}  // namespace tarko::tools
