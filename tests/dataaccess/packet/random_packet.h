// Random packets with a field of every kind we write, for round-trip tests.
#pragma once

#include <cmath>
#include <random>
#include <string>

#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/field_builders.h"

namespace tarko::packet::testing {

// Other code here relies on the order and the names: packet() makes field 3, "i8", the primary
// key, and valueFor picks length limits by the names "s_short" and "vb".
inline std::vector<FieldDesc> EveryKindFields() {
  return {MakeIntField("i1", 1),
          MakeIntField("i2", 2),
          MakeIntField("i4", 4),
          MakeIntField("i8", 8),
          MakeIntField("u1", 1, true),
          MakeIntField("u2", 2, true),
          MakeIntField("u4", 4, true),
          MakeIntField("u8", 8, true),
          MakeBoolField("b"),
          MakeFloatField("f"),
          MakeBcdField("bcd", 12, 3),
          MakeFmtBcdField("fmt", 18, 6),
          MakeDateField("d"),
          MakeTimeField("t"),
          MakeTimestampField("ts"),
          MakeStringField("s_short", 60),
          MakeStringField("s_long", 2000),
          MakeUnicodeField("w", 200),
          MakeVarBytesField("vb", 100),
          MakeBlobField("blob", "Binary"),
          MakeBlobField("memo", "Text")};
}

// The same seed followed by the same calls gives the same values. Each draw moves the shared
// generator on, so adding, dropping or reordering one changes everything after it, and a test that
// replays the draws must be changed along with it.
class RandomValues {
 public:
  explicit RandomValues(uint32_t seed) : rng_(seed) {}

  uint64_t bits() { return rng_(); }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }

  // 8-bit bytes with quotes, control characters, NULs and TIS-620 letters.
  std::string bytes(size_t maxLen) {
    static const char kSpecial[] = {'\'', '"', '\r', '\n', '\0', '\t', '#', '+', '{', '}'};
    std::string s(below(maxLen + 1), '\0');
    for (auto& c : s) {
      // One byte in four comes from the special characters on average, one from 0xA1 to 0xFA, and
      // the other two are printable ASCII from blank to '~'.
      switch (below(4)) {
        case 0:
          c = kSpecial[below(sizeof kSpecial)];
          break;
        case 1:
          c = static_cast<char>(0xA1 + below(0x5A));
          break;
        default:
          c = static_cast<char>(' ' + below(95));
      }
    }
    return s;
  }

  std::string decimal(int intDigits, int scale) {
    std::string s = below(2) ? "-" : "";
    // The whole part has at most 9 digits even when more are asked for, and no leading zeros. The
    // fraction keeps its trailing zeros, as in "-417.050" for scale 3.
    s += std::to_string(below(static_cast<size_t>(std::pow(10, std::min(intDigits, 9)))));
    if (scale > 0) {
      s += ".";
      for (int i = 0; i < scale; ++i) s += static_cast<char>('0' + below(10));
    }
    return s;
  }

  Value valueFor(const FieldDesc& f) {
    switch (f.kind()) {
      case FieldKind::Int: {
        int64_t v = static_cast<int64_t>(bits());
        // Shifting keeps the top bits with their sign: size 1 shifts by 56 and gives -128 to 127.
        // The unsigned case below fills with zeros, so size 2 gives 0 to 65535.
        return f.size == 8 ? v : v >> (64 - 8 * f.size);
      }
      case FieldKind::UInt: {
        uint64_t v = bits();
        return f.size == 8 ? v : v >> (64 - 8 * f.size);
      }
      case FieldKind::Bool:
        return below(2) == 1;
      case FieldKind::Float:
        // Dividing an integer by a power of two up to 2^79 gives large and small numbers but no
        // NaN or infinity, so values can be compared with ==.
        return std::ldexp(static_cast<double>(static_cast<int64_t>(bits())),
                          -static_cast<int>(below(80)));
      case FieldKind::Bcd:
        // 9 digits before the point and 3 after it match the 12 digits and scale 3 the field is
        // made with.
        return Decimal{decimal(9, 3)};
      case FieldKind::FmtBcd:
        return Decimal{decimal(12, static_cast<int>(below(7)))};
      case FieldKind::Date:
        return Date{static_cast<int32_t>(1 + below(3652058))};
      case FieldKind::Time:
        return Time{static_cast<int32_t>(below(86400000))};
      case FieldKind::Timestamp:
        // Day and time of day are joined into whole milliseconds, below 2^53, so the double holds
        // them exactly.
        return Timestamp{static_cast<double>(below(3652058) * kMsPerDay + below(86400000))};
      case FieldKind::Unicode:
        return bytes(100).substr(0, 100) + std::string(below(2) ? 2 : 0, '\0');
      default:
        // The limits follow the declared sizes, 60 and 100. The remaining fields mostly get short
        // values and, one time in four, up to 1900 bytes, still under the 2000 of "s_long".
        if (f.name == "s_short") return bytes(60);
        if (f.name == "vb") return bytes(100);
        return bytes(below(4) == 0 ? 1900 : 40);
    }
  }

  // A packet of `rows` rows with NULLs and, in delta-like rows, unchanged cells.
  DataPacket packet(size_t rows) {
    DataPacket p;
    p.fields = EveryKindFields();
    SetPrimaryKey(p, {3});
    p.setProperty(MakeU32Property("LCID", 0x41E));
    static const uint8_t kStatus[] = {kRecUnmodified, kRecInserted, kRecOriginal, kRecModified,
                                      kRecDeleted};
    for (size_t r = 0; r < rows; ++r) {
      // The order of draws is status first, then for each cell a pick followed by a value if one
      // is needed. WrittenValuesReadBackEqual repeats this order.
      uint8_t status = kStatus[below(sizeof kStatus)];
      RowWriter w = p.appendRow(status);
      for (const auto& f : p.fields) {
        size_t pick = below(10);
        if (pick == 0)
          w.setNull();
        else if (pick == 1 && status == kRecModified)
          w.setUnchanged();
        else
          w.set(valueFor(f));
      }
      w.finish();
    }
    return p;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace tarko::packet::testing
