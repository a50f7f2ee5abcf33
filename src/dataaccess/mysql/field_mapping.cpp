/*
 * Maps a result column's metadata to a packet field and a codec, then turns each text-protocol
 * value of that column into a cell through that codec. MapColumn runs once per column and
 * WriteCell once per value. WriteCell looks only at the codec, so the descriptor and the codec
 * must be chosen together. Types without an exact packet form, such as very wide decimals or fine
 * time fractions, keep the default Raw codec and travel as the server's own text.
 */
#include "dataaccess/mysql/field_mapping.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/temporal_text.h"

namespace tarko::dataaccess {
namespace {

using packet::FieldKind;
using packet::Property;

// The server's id for the binary character set. A string or blob column that carries it holds
// bytes rather than text.
constexpr unsigned kBinaryCharset = 63;
constexpr unsigned kMaxBcdPrecision = 64;       // a 34-byte BCD cell
constexpr unsigned kMaxShortPrefixWidth = 254;  // widths from 255 take a 2-byte length prefix

uint16_t Type(FieldKind kind, bool varying = false) {
  return static_cast<uint16_t>(static_cast<uint16_t>(kind) | (varying ? packet::kTypeVarying : 0));
}

// The value is stored low byte first, so 300 (0x012C) becomes 2C 01. Only 16 bits are kept, which
// is why SetVarying checks its width before it calls this.
Property U16Property(const char* name, unsigned value) {
  Property p{name, 2, static_cast<uint16_t>(FieldKind::UInt), 0, std::string(2, '\0')};
  p.value[0] = static_cast<char>(value & 0xFF);
  p.value[1] = static_cast<char>((value >> 8) & 0xFF);
  return p;
}

// The closing zero belongs to the value, so "Autoinc" takes 8 bytes.
Property SubtypeProperty(const char* subtype) {
  std::string v = subtype;
  v.push_back('\0');
  return Property{"SUBTYPE", 2, Type(FieldKind::ZString, true), 0, v};
}

// `size` is the cell width in bytes. The unsigned flag sets the field kind and the codec together:
// a BIGINT UNSIGNED above 2^63-1 would not parse as int64.
void SetInteger(ColumnMapping& m, const MYSQL_FIELD& f, uint16_t size) {
  bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
  m.desc.type = Type(isUnsigned ? FieldKind::UInt : FieldKind::Int);
  m.desc.size = size;
  m.codec = isUnsigned ? ColumnCodec::Unsigned : ColumnCodec::Signed;
  if (f.flags & AUTO_INCREMENT_FLAG) m.desc.properties.push_back(SubtypeProperty("Autoinc"));
}

// Text or bytes with a declared width; the memo form when the width outgrows a 2-byte prefix.
void SetVarying(ColumnMapping& m, FieldKind kind, unsigned long width, const char* subtype) {
  // A width of 65535 still takes the short form and 65536 the memo form. The memo has its own
  // SUBTYPE, so the caller's subtype is dropped, and no WIDTH is written.
  if (width > 0xFFFF) {
    m.desc.type = Type(FieldKind::Bytes, true);
    m.desc.size = 4;
    m.desc.properties.push_back(SubtypeProperty(kind == FieldKind::Bytes ? "Binary" : "Text"));
    return;
  }
  m.desc.type = Type(kind, true);
  // For a varying type this is the size of the length prefix, not of the data.
  m.desc.size = width <= kMaxShortPrefixWidth ? 1 : 2;
  m.desc.properties.push_back(U16Property("WIDTH", static_cast<unsigned>(width)));
  if (subtype) m.desc.properties.push_back(SubtypeProperty(subtype));
}

void SetMemo(ColumnMapping& m, const char* subtype) {
  m.desc.type = Type(FieldKind::Bytes, true);
  m.desc.size = 4;
  m.desc.properties.push_back(SubtypeProperty(subtype));
}

// The length counts characters as displayed, so the sign and the point are taken off to get the
// digits. A signed DECIMAL(10,2) reports 12, which leaves 10 digits and a cell of 2 + 11 / 2 = 7
// bytes.
void SetDecimal(ColumnMapping& m, const MYSQL_FIELD& f) {
  unsigned signChars = (f.flags & UNSIGNED_FLAG) ? 0 : 1;
  unsigned pointChars = f.decimals > 0 ? 1 : 0;
  // The lengths are unsigned, so the comparison comes first; a plain subtraction could wrap to a
  // huge precision.
  unsigned long precision =
      f.length > signChars + pointChars ? f.length - signChars - pointChars : 1;
  // DECIMAL(65,0) is one digit too wide for a BCD cell and goes out as text, with the codec left
  // at Raw.
  if (precision > kMaxBcdPrecision) {
    SetVarying(m, FieldKind::ZString, f.length, nullptr);
    return;
  }
  // The server writes a zero before the point when every digit is a fraction ("0.1500" in
  // DECIMAL(4,4)), and the cell keeps that digit too.
  unsigned long digits = std::max<unsigned long>(precision, f.decimals + 1UL);
  m.desc.type = Type(FieldKind::FmtBcd);
  m.desc.size = static_cast<uint16_t>(2 + (digits + 1) / 2);
  m.desc.properties.push_back(U16Property("WIDTH", static_cast<unsigned>(digits)));
  m.desc.properties.push_back(U16Property("DECIMALS", f.decimals));
  m.codec = ColumnCodec::Decimal;
}

void SetDateTime(ColumnMapping& m, const MYSQL_FIELD& f) {
  // DATETIME(3) still becomes a Timestamp, while DATETIME(6) stays text and keeps its
  // microseconds.
  if (f.decimals > 3) {  // the Timestamp's milliseconds cannot hold finer fractions
    SetVarying(m, FieldKind::ZString, f.length, nullptr);
    return;
  }
  m.desc.type = Type(FieldKind::Timestamp);
  m.desc.size = 8;
  m.codec = ColumnCodec::Timestamp;
}

void MapByType(ColumnMapping& m, const MYSQL_FIELD& f) {
  // The server uses the same type codes for TEXT and BLOB, and for CHAR and BINARY. Only the
  // character set tells them apart.
  bool binary = f.charsetnr == kBinaryCharset;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      return SetInteger(m, f, 1);
    case MYSQL_TYPE_SHORT:
    // A YEAR runs up to 2155, so one byte would not hold it.
    case MYSQL_TYPE_YEAR:
      return SetInteger(m, f, 2);
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
      return SetInteger(m, f, 4);
    case MYSQL_TYPE_LONGLONG:
      return SetInteger(m, f, 8);
    // BIT values arrive as raw bytes, not digits, and may have up to 64 bits, so the cell is 8
    // bytes whatever the declared width.
    case MYSQL_TYPE_BIT:
      m.desc.type = Type(FieldKind::UInt);
      m.desc.size = 8;
      m.codec = ColumnCodec::Bit;
      return;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      m.desc.type = Type(FieldKind::Float);
      m.desc.size = 8;
      // Both kinds fill an 8-byte cell, but the codec must remember FLOAT so that ParseFloat
      // rounds its text as a float.
      m.codec = f.type == MYSQL_TYPE_FLOAT ? ColumnCodec::Float32 : ColumnCodec::Float64;
      return;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return SetDecimal(m, f);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      m.desc.type = Type(FieldKind::Date);
      m.desc.size = 4;
      m.codec = ColumnCodec::Date;
      return;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP2:
      return SetDateTime(m, f);
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
      return SetMemo(m, binary || f.type == MYSQL_TYPE_GEOMETRY ? "Binary" : "Text");
    // JSON is text even when the server reports the binary character set for it, so `binary` is
    // not consulted.
    case MYSQL_TYPE_JSON:
      return SetMemo(m, "Text");
    case MYSQL_TYPE_STRING:
      if (binary) return SetVarying(m, FieldKind::Bytes, f.length, nullptr);
      // ENUM and SET columns can arrive as MYSQL_TYPE_STRING with only a flag to show it. They
      // must be caught before the FixedChar case, which is for CHAR.
      if (f.flags & (ENUM_FLAG | SET_FLAG))
        return SetVarying(m, FieldKind::ZString, f.length, nullptr);
      return SetVarying(m, FieldKind::ZString, f.length, "FixedChar");
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return SetVarying(m, binary ? FieldKind::Bytes : FieldKind::ZString, f.length, nullptr);
    default:  // TIME, ENUM, SET, NULL and anything newer: the server's own text
      return SetVarying(m, FieldKind::ZString, f.length, nullptr);
  }
}

// The whole text must be one number that fits T. Empty text, trailing characters and overflow all
// throw, while leading zeros are accepted: "00042" gives 42.
template <typename T>
T ParseInteger(const char* data, unsigned long length) {
  T v{};
  auto r = std::from_chars(data, data + length, v);
  if (r.ec != std::errc() || r.ptr != data + length)
    throw MySqlError("Unreadable integer from the server: " + std::string(data, length), 0);
  return v;
}

// The first byte is the most significant, so the bytes 01 02 give 258.
uint64_t ParseBit(const char* data, unsigned long length) {
  uint64_t v = 0;
  for (unsigned long i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return v;
}

double ParseFloat(const ColumnMapping& c, const char* data, unsigned long length) {
  std::string text(data, length);  // strtod needs a terminated text
  char* end = nullptr;
  // FLOAT text is rounded to a float first and then widened. Reading "0.1" straight as a double
  // would give a value that differs from the float the column holds.
  double v = c.codec == ColumnCodec::Float32 ? double{std::strtof(text.c_str(), &end)}
                                             : std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size())
    throw MySqlError("Unreadable number from the server: " + text, 0);
  return v;
}

}  // namespace

ColumnMapping MapColumn(const MYSQL_FIELD& field) {
  ColumnMapping m;
  m.desc.name.assign(field.name, field.name_length);
  MapByType(m, field);
  // An auto-increment column is NOT NULL too, but a new row may leave it empty for the server to
  // fill, so it is not marked required.
  if ((field.flags & NOT_NULL_FLAG) && !(field.flags & AUTO_INCREMENT_FLAG))
    m.desc.attributes |= packet::kAttrRequired;
  m.primaryKey = (field.flags & PRI_KEY_FLAG) != 0;
  return m;
}

void WriteCell(const ColumnMapping& c, const char* data, unsigned long length,
               packet::RowWriter& row) {
  // Only a null pointer means SQL NULL. An empty string has a pointer and length 0, and goes on to
  // its codec.
  if (data == nullptr) return row.setNull();
  std::string_view text(data, length);
  try {
    switch (c.codec) {
      case ColumnCodec::Signed:
        return row.set(ParseInteger<int64_t>(data, length));
      case ColumnCodec::Unsigned:
        return row.set(ParseInteger<uint64_t>(data, length));
      case ColumnCodec::Bit:
        return row.set(ParseBit(data, length));
      case ColumnCodec::Float32:
      case ColumnCodec::Float64:
        return row.set(ParseFloat(c, data, length));
      case ColumnCodec::Decimal:
        return row.set(packet::Decimal{std::string(text)});
      case ColumnCodec::Date:
        return row.set(DateFromMySqlText(text));
      case ColumnCodec::Timestamp:
        return row.set(TimestampFromMySqlText(text));
      case ColumnCodec::Raw:
        return row.setRaw(text);
    }
  } catch (const std::invalid_argument& e) {
    // Adds the column name to a conversion error. MySqlError is a runtime_error, so the ones
    // thrown by ParseInteger and ParseFloat pass this handler unchanged.
    throw MySqlError("Field '" + c.desc.name + "': " + e.what(), 0);
  }
}

}  // namespace tarko::dataaccess
