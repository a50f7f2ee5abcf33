// Binary form -> text form of component streaming.
//
// Strings are written as runs of printable characters in quotes and #nn escapes for control
// characters, the quote (#39), DEL and, in wide strings, every character above 127; bytes above
// 127 of 8-bit strings are written raw (the 8-bit code page of the text). A string of more than
// 64 characters starts on the next line and is cut into 64-character pieces joined by " +".
#include <algorithm>
#include <cmath>
#include <vector>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/component_stream.h"
#include "dataaccess/packet/value_convert.h"

namespace tarko::packet {
namespace {

constexpr const char* kEol = "\r\n";
constexpr size_t kPieceChars = 64;
// 32 bytes make 64 hex digits on each line.
constexpr size_t kBinaryLineBytes = 32;

// Converts in one pass: the methods take bytes from in_ and append text to out_ as they go, so
// each must consume its bytes in exactly the order of the binary form. An object serves one run()
// only, because the result is moved out of out_.
class BinaryToText {
 public:
  explicit BinaryToText(std::string_view binary) : in_(binary, "Component stream") {}

  std::string run() {
    // The length is tested first, so a stream shorter than the signature gets this same error.
    if (in_.left() < 4 || in_.take(4) != kStreamSignature)
      throw PacketError("Component stream: missing TPF0 signature");
    object(0);
    if (!in_.atEnd()) in_.fail("bytes after the root object");
    return std::move(out_);
  }

 private:
  void indent(size_t n) { out_.append(n, ' '); }

  // The stream holds an optional prefix byte, a position, class, name, properties, 0, child
  // objects, 0. The text puts the name before the class, so both are read before the header line
  // is written.
  void object(size_t ind) {
    checkDepth(ind);
    uint8_t flags = 0;
    int64_t childPos = 0;
    bool hasPos = false;
    // A first byte from 0xF0 to 0xFF is taken as a flags prefix, anything lower as the length of
    // the class name. Bit 1 means inherited, 2 a position follows, 4 inline; 0xF3 gives
    // "inherited" with a "[n]" at the end of the line.
    if (in_.left() > 0 && (peek() & 0xF0) == 0xF0) {
      flags = in_.u8() & 0x0F;
      if (flags & 2) {
        childPos = integer(static_cast<StreamTag>(in_.u8()));
        hasPos = true;
      }
    }
    std::string_view cls = name(false);
    std::string_view objName = in_.shortString();
    if (!objName.empty() && !IsStreamIdentifier(objName, false))
      in_.fail("object name is not a name");
    indent(ind);
    out_ += (flags & 1) ? "inherited " : (flags & 4) ? "inline " : "object ";
    if (!objName.empty()) out_.append(objName).append(": ");
    out_.append(cls);
    if (hasPos) out_ += " [" + std::to_string(childPos) + "]";
    out_ += kEol;
    // A 0 byte where the length of the next name would stand ends the properties; a second 0 ends
    // the child objects.
    while (peek() != 0) {
      std::string_view prop = name(true);
      indent(ind + 2);
      out_.append(prop).append(" = ");
      value(ind + 2);
      out_ += kEol;
    }
    in_.u8();
    while (peek() != 0) object(ind + 2);
    in_.u8();
    indent(ind);
    out_ += "end";
    out_ += kEol;
  }

  uint8_t peek() { return in_.peekU8(); }

  // A short string that must be a name the text form can carry back.
  std::string_view name(bool allowDots) {
    std::string_view s = in_.shortString();
    if (!IsStreamIdentifier(s, allowDots)) in_.fail("'" + std::string(s) + "' is not a name");
    return s;
  }

  // The caller has already read the tag. The casts to signed types extend the sign, so an Int8
  // byte of 0xFF gives -1 and not 255.
  int64_t integer(StreamTag tag) {
    switch (tag) {
      case StreamTag::Int8:
        return static_cast<int8_t>(in_.u8());
      case StreamTag::Int16:
        return static_cast<int16_t>(in_.u16());
      case StreamTag::Int32:
        return static_cast<int32_t>(in_.u32());
      case StreamTag::Int64:
        return static_cast<int64_t>(in_.u64());
      default:
        in_.fail("integer expected");
    }
  }

  // Indent grows by 2 per level; nesting deep enough to exhaust the stack is no real stream.
  void checkDepth(size_t ind) const {
    // An indent of 400 passes and 402 fails, which allows 201 nested objects. Collections reach
    // the limit sooner, as the values in their items are indented by 4.
    if (ind > 400) in_.fail("nesting too deep");
  }

  // Writes one value and no line end after it, which is left to the caller. `ind` is the indent of
  // the line the value begins on; continuation lines go 2 deeper.
  void value(size_t ind) {
    checkDepth(ind);
    auto tag = static_cast<StreamTag>(in_.u8());
    switch (tag) {
      case StreamTag::List:
        return list(ind);
      case StreamTag::Int8:
      case StreamTag::Int16:
      case StreamTag::Int32:
      case StreamTag::Int64:
        out_ += std::to_string(integer(tag));
        return;
      case StreamTag::Extended:
        out_ += FloatText(GetExtended(in_.take(10)));
        return;
      case StreamTag::Single: {
        uint32_t bits = in_.u32();
        float f;
        std::memcpy(&f, &bits, 4);
        // The suffixes s, d and c are what lets the text reader choose the Single, Date or
        // Currency tag again; a float without a suffix is read as Extended.
        out_ += FloatText(f) + "s";
        return;
      }
      case StreamTag::Double:
        out_ += FloatText(BitsToDouble(in_.u64()));
        return;
      case StreamTag::Date:
        out_ += FloatText(BitsToDouble(in_.u64())) + "d";
        return;
      case StreamTag::Currency:
        // Currency is a 64-bit integer counting ten-thousandths: 123400 is written as 12.34c.
        out_ += FloatText(static_cast<double>(static_cast<int64_t>(in_.u64())) / 10000.0) + "c";
        return;
      case StreamTag::String:
        return bytesString(in_.shortString(), ind);
      case StreamTag::LString:
        return bytesString(in_.take(in_.u32()), ind);
      case StreamTag::Utf8String:
        return unitsString(Utf8Units(in_.take(in_.u32())), ind);
      case StreamTag::WString:
        return wideString(ind);
      case StreamTag::Ident:
        out_.append(name(false));
        return;
      case StreamTag::False:
        out_ += "False";
        return;
      case StreamTag::True:
        out_ += "True";
        return;
      case StreamTag::Nil:
        out_ += "nil";
        return;
      case StreamTag::Binary:
        return binary(in_.take(in_.u32()), ind);
      case StreamTag::Set:
        return set();
      case StreamTag::Collection:
        return collection(ind);
      default:
        in_.fail("unknown value tag " + std::to_string(static_cast<int>(tag)));
    }
  }

  // The text grammar has no form for infinity or NaN, so these are refused. A whole number such as
  // 5 gets ".0", because the text reader would take a bare 5 for an integer.
  static std::string FloatText(double d) {
    if (!std::isfinite(d)) throw PacketError("Component stream: float that is not finite");
    std::string s = ValueToText(d);
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
  }

  void list(size_t ind) {
    out_ += "(";
    while (peek() != 0) {
      out_ += kEol;
      indent(ind + 2);
      value(ind + 2);
    }
    in_.u8();
    out_ += ")";
  }

  void set() {
    out_ += "[";
    bool first = true;
    // The set has no count; an empty short string, which is a single 0 byte, ends it.
    for (std::string_view e = in_.shortString(); !e.empty(); e = in_.shortString()) {
      if (!IsStreamIdentifier(e, false)) in_.fail("set element is not a name");
      if (!first) out_ += ", ";
      out_.append(e);
      first = false;
    }
    out_ += "]";
  }

  void collection(size_t ind) {
    out_ += "<";
    while (peek() != 0) {
      out_ += kEol;
      indent(ind + 2);
      out_ += "item";
      // An item may begin with a tagged integer before its List tag. It is shown in brackets: Int8
      // 3, then List, gives "item [3]".
      auto tag = static_cast<StreamTag>(in_.u8());
      if (tag != StreamTag::List) {
        out_ += " [" + std::to_string(integer(tag)) + "]";
        if (static_cast<StreamTag>(in_.u8()) != StreamTag::List) in_.fail("collection item");
      }
      out_ += kEol;
      while (peek() != 0) {
        std::string_view prop = name(true);
        indent(ind + 4);
        out_.append(prop).append(" = ");
        value(ind + 4);
        out_ += kEol;
      }
      in_.u8();
      indent(ind + 2);
      out_ += "end";
    }
    in_.u8();
    out_ += ">";
  }

  void binary(std::string_view bytes, size_t ind) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t lines = (bytes.size() + kBinaryLineBytes - 1) / kBinaryLineBytes;
    size_t at = out_.size();
    // Exact final size, so the loop can write through a raw pointer: 2 braces, 2 digits a byte,
    // and a line end plus indent for each line. With 33 bytes and ind 2 that is 2 + 66 + 2 * 6 =
    // 80. Any change to what the loop writes must be made here too.
    out_.resize(at + 2 + bytes.size() * 2 + lines * (2 + ind + 2));
    char* o = out_.data() + at;
    *o++ = '{';
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % kBinaryLineBytes == 0) {
        *o++ = '\r';
        *o++ = '\n';
        o = std::fill_n(o, ind + 2, ' ');
      }
      auto b = static_cast<uint8_t>(bytes[i]);
      *o++ = kHex[b >> 4];
      *o++ = kHex[b & 15];
    }
    *o++ = '}';
    out_.resize(static_cast<size_t>(o - out_.data()));
  }

  void wideString(size_t ind) {
    uint32_t count = in_.u32();
    // The count is in 16-bit units. Testing it before reserve() keeps a false count from asking
    // for a huge allocation, and dividing the bytes left avoids overflow from doubling the count.
    if (count > in_.left() / 2) in_.fail("wide string longer than the stream");
    std::vector<uint32_t> units;
    units.reserve(count);
    for (uint32_t i = 0; i < count; ++i) units.push_back(in_.u16());
    unitsString(units, ind, true);
  }

  void bytesString(std::string_view s, size_t ind) {
    std::vector<uint32_t> units(s.begin(), s.end());
    // Where char is signed, byte 0xE9 arrives here as 0xFFFFFFE9; the mask brings it back to 233.
    for (auto& u : units) u &= 0xFF;
    unitsString(units, ind, false);
  }

  // Code points of UTF-8 text; a malformed sequence gives its bytes one by one.
  static std::vector<uint32_t> Utf8Units(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
      auto b = static_cast<uint8_t>(s[i]);
      // The top bits of the lead byte give the sequence length, 0 for a byte that cannot lead. C3
      // A9 has length 2: 3 from the lead, then (3 << 6) | 0x29 = 233.
      size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
      bool ok = n > 0 && i + n <= s.size();
      uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
      for (size_t k = 1; ok && k < n; ++k) {
        auto c = static_cast<uint8_t>(s[i + k]);
        ok = (c >> 6) == 2;
        cp = (cp << 6) | (c & 0x3F);
      }
      // Only one byte is passed over, so the next one is tried as a lead byte itself.
      if (!ok) {
        out.push_back(b);
        ++i;
      } else {
        out.push_back(cp);
        i += n;
      }
    }
    return out;
  }

  void unitsString(const std::vector<uint32_t>& units, size_t ind, bool wide = true) {
    // 64 characters stay on the line of the value; 65 become pieces of 64 and 1 on lines of their
    // own, the first ending in " +".
    if (units.size() <= kPieceChars) {
      out_ += Render(units, 0, units.size(), wide);
      return;
    }
    for (size_t start = 0; start < units.size(); start += kPieceChars) {
      out_ += kEol;
      indent(ind + 2);
      out_ += Render(units, start, std::min(units.size(), start + kPieceChars), wide);
      if (start + kPieceChars < units.size()) out_ += " +";
    }
  }

  static std::string Render(const std::vector<uint32_t>& u, size_t from, size_t to, bool wide) {
    // An empty string still needs its quotes, or the value would be missing from the text.
    if (from == to) return "''";
    std::string s;
    bool quoted = false;
    for (size_t i = from; i < to; ++i) {
      uint32_t c = u[i];
      bool plain = c >= 32 && c != '\'' && c != 127 && (c < 128 || (!wide && c < 256));
      // A quote is written at each change between plain and escaped characters, so A'B becomes
      // 'A'#39'B'. Each piece starts outside quotes and closes its own, which lets it stand alone
      // before a " +".
      if (plain != quoted) {
        s += '\'';
        quoted = plain;
      }
      if (plain)
        s += static_cast<char>(c);
      else
        s += "#" + std::to_string(c);
    }
    if (quoted) s += '\'';
    return s;
  }

  ByteReader in_;
  std::string out_;
};

}  // namespace

std::string ObjectBinaryToText(std::string_view binary) {
  return BinaryToText(binary).run();
}

}  // namespace tarko::packet
