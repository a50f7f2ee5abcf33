/*
 * Turns typed values into the bytes of a packet cell and back. Writing converts the value to the
 * field's kind, then stores it as a fixed-width integer, a bit pattern, BCD or raw data; reading
 * first cuts the cell's data out of the packet and then decodes it by the same kinds.
 * CheckFieldLayout sets the size limits that the shifts and fixed widths here rely on, so a
 * descriptor has to pass it before its cells are read or written. Nothing is kept between calls.
 */
#include "dataaccess/packet/value_codec.h"

#include <limits>

#include "dataaccess/packet/bcd_decimal.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::packet {
namespace {

[[noreturn]] void LayoutError(const FieldDesc& f, const std::string& why) {
  throw PacketError("Field '" + f.name + "' (type " + std::to_string(f.type) + ", size " +
                    std::to_string(f.size) + "): " + why);
}

bool OneOf(uint16_t v, std::initializer_list<uint16_t> sizes) {
  for (uint16_t s : sizes)
    if (v == s) return true;
  return false;
}

// Flipping the sign bit and subtracting it again copies it into the higher bytes. For one byte
// 0xFF the sign is 0x80: 0xFF ^ 0x80 is 0x7F, and 0x7F - 0x80 is -1. Needs at least one byte.
int64_t SignExtend(uint64_t v, size_t bytes) {
  if (bytes >= 8) return static_cast<int64_t>(v);
  uint64_t sign = uint64_t{1} << (bytes * 8 - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

void PutSigned(const FieldDesc& f, int64_t v, std::string& out) {
  // Eight bytes hold the full int64_t range, and the limit could not be computed for them without
  // overflow. For one byte the limit is 128, so -128 to 127 pass.
  if (f.size < 8) {
    int64_t lim = int64_t{1} << (f.size * 8 - 1);
    if (v < -lim || v >= lim)
      throw PacketError(std::to_string(v) + " does not fit the " + std::to_string(f.size) +
                        "-byte integer field '" + f.name + "'");
  }
  PutUInt(out, static_cast<uint64_t>(v), f.size);
}

void PutUnsigned(const FieldDesc& f, uint64_t v, std::string& out) {
  // The size test comes first because shifting a 64-bit value by 64 is undefined.
  if (f.size < 8 && v >= (uint64_t{1} << (f.size * 8)))
    throw PacketError(std::to_string(v) + " does not fit the " + std::to_string(f.size) +
                      "-byte unsigned field '" + f.name + "'");
  PutUInt(out, v, f.size);
}

}  // namespace

void CheckFieldLayout(const FieldDesc& f) {
  if (f.type & kTypeArray) LayoutError(f, "array fields are not supported");
  // For a varying field the size is the width of the length prefix, not of the data.
  if (f.varying()) {
    if (!OneOf(f.size, {1, 2, 4})) LayoutError(f, "length prefix must be 1, 2 or 4 bytes");
  }
  switch (f.kind()) {
    case FieldKind::Int:
    case FieldKind::UInt:
      if (f.varying() || !OneOf(f.size, {1, 2, 4, 8})) LayoutError(f, "integer size");
      break;
    case FieldKind::Bool:
      if (f.varying() || !OneOf(f.size, {1, 2, 4})) LayoutError(f, "Boolean size");
      break;
    case FieldKind::Float:
    case FieldKind::Timestamp:
      if (f.varying() || f.size != 8) LayoutError(f, "size must be 8");
      break;
    case FieldKind::Date:
    case FieldKind::Time:
      if (f.varying() || f.size != 4) LayoutError(f, "size must be 4");
      break;
    case FieldKind::Bcd:
    case FieldKind::FmtBcd:
      if (f.varying() || f.size < 2 || f.size > 35) LayoutError(f, "BCD size");
      break;
    case FieldKind::ZString:
    case FieldKind::Unicode:
    case FieldKind::Bytes:
      if (!f.varying() && f.size == 0) LayoutError(f, "fixed size 0");
      break;
    default:
      LayoutError(f, "field type not supported");
  }
}

std::string_view ReadCellData(const FieldDesc& f, ByteReader& in) {
  if (!f.varying()) return in.take(f.size);
  uint64_t len = in.uint_le(f.size);
  // Compared while still 64 bits wide, so the later narrowing to size_t cannot cut a large length
  // down to a small one.
  if (len > in.left()) in.fail("value of field '" + f.name + "' longer than the packet");
  return in.take(static_cast<size_t>(len));
}

void AppendCellData(const FieldDesc& f, std::string_view data, std::string& out) {
  if (f.varying()) {
    // The length must be expressible in the prefix: with a 1-byte prefix 255 bytes pass and 256
    // are refused.
    if (f.size < 8 && data.size() >= (uint64_t{1} << (f.size * 8)))
      throw PacketError("value of " + std::to_string(data.size()) + " bytes too long for field '" +
                        f.name + "'");
    PutUInt(out, data.size(), f.size);
    out.append(data);
    return;
  }
  if (data.size() == f.size) {
    out.append(data);
  } else if (data.size() < f.size &&
             (f.kind() == FieldKind::ZString || f.kind() == FieldKind::Bytes ||
              f.kind() == FieldKind::Unicode)) {
    out.append(data);
    out.append(f.size - data.size(), '\0');  // fixed text is zero-padded
  } else {
    // Longer data is refused rather than cut, and numeric kinds must match the size exactly
    // because padding could change their value.
    throw PacketError("value of " + std::to_string(data.size()) + " bytes does not fit field '" +
                      f.name + "' of size " + std::to_string(f.size));
  }
}

void AppendCellValue(const FieldDesc& f, const Value& value, std::string& out) {
  // After this the variant holds the alternative that belongs to the kind, which the std::get
  // calls below depend on.
  Value v = ConvertValue(f, value);
  switch (f.kind()) {
    case FieldKind::Int:
      PutSigned(f, std::get<int64_t>(v), out);
      return;
    case FieldKind::UInt:
      PutUnsigned(f, std::get<uint64_t>(v), out);
      return;
    case FieldKind::Bool:
      PutUInt(out, std::get<bool>(v) ? 1 : 0, f.size);
      return;
    case FieldKind::Float:
      PutUInt(out, DoubleToBits(std::get<double>(v)), 8);
      return;
    case FieldKind::Bcd:
    case FieldKind::FmtBcd:
      DecimalTextToBcd(std::get<Decimal>(v).text, f.size, out);
      return;
    case FieldKind::Date:
      // The cast keeps the bit pattern of a negative day count; DecodeCellData casts back to
      // int32_t to restore it.
      PutUInt(out, static_cast<uint32_t>(std::get<Date>(v).days), 4);
      return;
    case FieldKind::Time:
      PutUInt(out, static_cast<uint32_t>(std::get<Time>(v).ms), 4);
      return;
    case FieldKind::Timestamp:
      PutUInt(out, DoubleToBits(std::get<Timestamp>(v).ms), 8);
      return;
    default:
      AppendCellData(f, std::get<std::string>(v), out);
      return;
  }
}

Value DecodeCellData(const FieldDesc& f, std::string_view data) {
  switch (f.kind()) {
    case FieldKind::Int:
      return SignExtend(GetUInt(data), data.size());
    case FieldKind::UInt:
      return GetUInt(data);
    case FieldKind::Bool:
      // Any non-zero content is true, although AppendCellValue writes 1.
      return GetUInt(data) != 0;
    case FieldKind::Float:
      return BitsToDouble(GetUInt(data));
    case FieldKind::Bcd:
    case FieldKind::FmtBcd:
      return Decimal{BcdToDecimalText(data)};
    case FieldKind::Date:
      return Date{static_cast<int32_t>(GetUInt(data))};
    case FieldKind::Time:
      return Time{static_cast<int32_t>(GetUInt(data))};
    case FieldKind::Timestamp:
      return Timestamp{BitsToDouble(GetUInt(data))};
    default:
      if (!f.varying() && f.kind() == FieldKind::ZString) {
        // Drops the zero padding of fixed text. Without a zero, find returns npos and substr takes
        // the whole cell. Other kinds and varying text keep their zeros, which may be data.
        size_t end = data.find('\0');
        return std::string(data.substr(0, end));
      }
      return std::string(data);
  }
}

}  // namespace tarko::packet
