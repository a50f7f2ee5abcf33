/*
 * Builds the descriptors of packet fields and the properties attached to them, and reads number
 * lists back from such properties. The field makers rest on Fixed, which fills in name, type and
 * size; Varying adds a type flag, and size then means the bytes of the length prefix instead of
 * those of the value. Property values are raw bytes appended by the Put functions, so the size
 * given in a property has to match what is written to it. The functions share no state.
 */
#include "dataaccess/packet/field_builders.h"

#include "dataaccess/packet/byte_io.h"

namespace tarko::packet {
namespace {

FieldDesc Fixed(std::string name, FieldKind kind, uint16_t size) {
  FieldDesc f;
  f.name = std::move(name);
  f.type = static_cast<uint16_t>(kind);
  f.size = size;
  return f;
}

// The 2 is the size of the value in bytes. The 0 stands where MakeU32ArrayProperty puts its
// element count.
Property U16Property(std::string name, uint16_t v) {
  Property p{std::move(name), 2, static_cast<uint16_t>(FieldKind::UInt), 0, {}};
  PutU16(p.value, v);
  return p;
}

// A width above 65535 does not fit two bytes and changes both size and type of the property, so a
// reader has to go by the property's size.
Property WidthProperty(uint32_t width) {
  if (width <= 0xFFFF) return U16Property("WIDTH", static_cast<uint16_t>(width));
  Property p{"WIDTH", 4, static_cast<uint16_t>(FieldKind::Int), 0, {}};
  PutU32(p.value, width);
  return p;
}

FieldDesc Varying(std::string name, FieldKind kind, uint16_t prefix) {
  FieldDesc f = Fixed(std::move(name), kind, prefix);
  f.type |= kTypeVarying;
  return f;
}

// A scale of 0 or one equal to the precision passes; a larger one throws.
FieldDesc BcdField(std::string name, FieldKind kind, uint16_t precision, uint16_t scale) {
  // 65 digits: the widest MySQL DECIMAL.
  if (precision == 0 || precision > 65 || scale > precision)
    throw PacketError("invalid decimal precision " + std::to_string(precision) + " scale " +
                      std::to_string(scale));
  // Odd precisions round up: 10 digits give 2 + 5 = 7 bytes, 65 digits 2 + 33 = 35.
  FieldDesc f = Fixed(std::move(name), kind, static_cast<uint16_t>(2 + (precision + 1) / 2));
  f.properties.push_back(U16Property("DECIMALS", scale));
  f.properties.push_back(U16Property("WIDTH", precision));
  return f;
}

}  // namespace

FieldDesc MakeIntField(std::string name, uint16_t bytes, bool isUnsigned) {
  if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
    throw PacketError("integer fields are 1, 2, 4 or 8 bytes");
  return Fixed(std::move(name), isUnsigned ? FieldKind::UInt : FieldKind::Int, bytes);
}
FieldDesc MakeBoolField(std::string name) {
  return Fixed(std::move(name), FieldKind::Bool, 2);
}
FieldDesc MakeFloatField(std::string name) {
  return Fixed(std::move(name), FieldKind::Float, 8);
}
FieldDesc MakeBcdField(std::string name, uint16_t precision, uint16_t scale) {
  return BcdField(std::move(name), FieldKind::Bcd, precision, scale);
}
FieldDesc MakeFmtBcdField(std::string name, uint16_t precision, uint16_t scale) {
  return BcdField(std::move(name), FieldKind::FmtBcd, precision, scale);
}
FieldDesc MakeDateField(std::string name) {
  return Fixed(std::move(name), FieldKind::Date, 4);
}
FieldDesc MakeTimeField(std::string name) {
  return Fixed(std::move(name), FieldKind::Time, 4);
}
FieldDesc MakeTimestampField(std::string name) {
  return Fixed(std::move(name), FieldKind::Timestamp, 8);
}

// Width 254 takes a 1-byte prefix and 255 already 2. Width 70000 takes 4, and its WIDTH property
// becomes a 4-byte one as well.
FieldDesc MakeStringField(std::string name, uint32_t width) {
  uint16_t prefix = width <= 254 ? 1 : width <= 0xFFFF ? 2 : 4;
  FieldDesc f = Varying(std::move(name), FieldKind::ZString, prefix);
  f.properties.push_back(WidthProperty(width));
  return f;
}

// The width counts bytes, so a column of 40 UTF-16 units passes 80.
FieldDesc MakeUnicodeField(std::string name, uint32_t widthBytes) {
  FieldDesc f = Varying(std::move(name), FieldKind::Unicode, widthBytes <= 0xFFFF ? 2 : 4);
  f.properties.push_back(WidthProperty(widthBytes));
  return f;
}

// The width parameter is 16 bits wide, so the 2-byte prefix can count any value that fits it.
FieldDesc MakeVarBytesField(std::string name, uint16_t width) {
  FieldDesc f = Varying(std::move(name), FieldKind::Bytes, 2);
  f.properties.push_back(WidthProperty(width));
  return f;
}

// Unlike the other varying fields, a blob gets no WIDTH property.
FieldDesc MakeBlobField(std::string name, std::string_view subtype) {
  FieldDesc f = Varying(std::move(name), FieldKind::Bytes, 4);
  SetSubtype(f, subtype);
  return f;
}

void SetSubtype(FieldDesc& field, std::string_view subtype) {
  Property p{"SUBTYPE", 2, static_cast<uint16_t>(FieldKind::ZString) | kTypeVarying, 0, {}};
  // The terminating zero is part of the value: "Text" is stored as 5 bytes.
  p.value = std::string(subtype) + '\0';
  // An existing SUBTYPE is overwritten in its place, so calling this on a field from MakeBlobField
  // does not add a second one.
  for (auto& q : field.properties) {
    if (q.name == p.name) {
      q = p;
      return;
    }
  }
  field.properties.push_back(std::move(p));
}

Property MakeU32Property(std::string name, uint32_t value) {
  Property p{std::move(name), 4, static_cast<uint16_t>(FieldKind::Int), 0, {}};
  PutU32(p.value, value);
  return p;
}

// The count is in elements, not bytes: three numbers give a count of 3 and a value of 12 bytes.
Property MakeU32ArrayProperty(std::string name, const std::vector<uint32_t>& values) {
  Property p{std::move(name),
             4,
             static_cast<uint16_t>(FieldKind::UInt) | kTypeArray,
             static_cast<uint32_t>(values.size()),
             {}};
  for (uint32_t v : values) PutU32(p.value, v);
  return p;
}

std::vector<uint32_t> U32ArrayValues(const Property& p) {
  if (!(p.type & kTypeArray) || p.size != 4)
    throw PacketError("property '" + p.name + "' is not an array of 4-byte integers");
  std::vector<uint32_t> out;
  // Goes by the length of the value, not by the stored count, and ignores an incomplete last
  // element: 10 bytes give two numbers.
  for (size_t i = 0; i + 4 <= p.value.size(); i += 4)
    out.push_back(static_cast<uint32_t>(GetUInt(std::string_view(p.value).substr(i, 4))));
  return out;
}

// The fields must be in the packet already. Indexes {0, 2} are stored as {1, 3}, and a bad index
// throws before the packet is changed.
void SetPrimaryKey(DataPacket& packet, const std::vector<size_t>& fieldIndexes) {
  std::vector<uint32_t> numbers;
  for (size_t i : fieldIndexes) {
    if (i >= packet.fields.size()) throw PacketError("primary key field index out of range");
    numbers.push_back(static_cast<uint32_t>(i + 1));
  }
  packet.setProperty(MakeU32ArrayProperty("PRIMARY_KEY", numbers));
}

// Without the property the list is empty. Numbers that match no field, 0 included, are dropped
// silently, while a property of the wrong type throws from U32ArrayValues.
std::vector<size_t> PrimaryKeyFields(const DataPacket& packet) {
  std::vector<size_t> out;
  if (const Property* p = packet.findProperty("PRIMARY_KEY"))
    for (uint32_t n : U32ArrayValues(*p))
      if (n >= 1 && n <= packet.fields.size()) out.push_back(n - 1);
  return out;
}

void MarkDelta(DataPacket& packet) {
  packet.setProperty(MakeU32Property("DATASET_DELTA", 1));
}

}  // namespace tarko::packet
