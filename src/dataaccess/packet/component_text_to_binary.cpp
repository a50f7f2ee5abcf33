// Text form -> binary form of component streaming. The grammar accepted (docs/dataset-text.md):
//
//   object     = ("object" | "inherited" | "inline") [name ":"] class ["[" integer "]"]
//                property* object* "end"
//   property   = name "=" value                       (name: letters, digits, '_' and '.')
//   value      = integer | float | string | ident | "True" | "False" | "nil"
//              | "[" [ident ("," ident)*] "]"         set
//              | "(" value* ")"                       list
//              | "<" ("item" ["[" integer "]"] property* "end")* ">"   collection
//              | "{" hex digits and blanks "}"        binary
//   string     = piece ("+" piece)*;  piece = (quoted | "#" number | "#$" hex)+
//   quoted     = "'" (any byte but "'", or "''")* "'"
//   integer    = ["-"|"+"] digits | "$" hex;  float = integer-part "." digits [exponent] [s|c|d]
//
// A string with a character above 255 becomes a wide string, else an 8-bit one.
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/ascii_text.h"
#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/component_stream.h"

namespace tarko::packet {
namespace {

// Picks the smallest tag that holds the value: 127 goes out as Int8, 128 as Int16. Negative values
// keep their two's complement low bytes, from which the binary reader extends the sign.
void PutInteger(std::string& out, int64_t v) {
  if (v >= INT8_MIN && v <= INT8_MAX) {
    PutU8(out, static_cast<uint8_t>(StreamTag::Int8));
    PutUInt(out, static_cast<uint64_t>(v), 1);
  } else if (v >= INT16_MIN && v <= INT16_MAX) {
    PutU8(out, static_cast<uint8_t>(StreamTag::Int16));
    PutUInt(out, static_cast<uint64_t>(v), 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    PutU8(out, static_cast<uint8_t>(StreamTag::Int32));
    PutUInt(out, static_cast<uint64_t>(v), 4);
  } else {
    PutU8(out, static_cast<uint8_t>(StreamTag::Int64));
    PutUInt(out, static_cast<uint64_t>(v), 8);
  }
}

// Recursive descent over s_ that writes the binary form straight to out_, with pos_ as the one
// read position. Parts whose tag or length is known only later are held in a local buffer or
// patched afterwards. An object serves one run().
class TextToBinary {
 public:
  explicit TextToBinary(std::string_view text) : s_(text) {}

  std::string run() {
    out_ = std::string(kStreamSignature);
    skipSpace();
    object();
    skipSpace();
    if (pos_ != s_.size()) fail("text after the final end");
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw PacketError("Dataset text line " + std::to_string(line_) + ": " + why);
  }

  // Newlines are counted here for the error messages, so code that moves pos_ over a newline
  // without this method must count it itself, as binary() does.
  void skipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++pos_;
    }
  }

  // Returns the next character that is not blank without consuming it, but does move pos_ past the
  // blanks. '\0' stands for the end of the text.
  char peek() {
    skipSpace();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("'") + c + "' expected");
    ++pos_;
  }

  std::string_view ident() {
    skipSpace();
    if (pos_ >= s_.size() || !IsStreamIdentStart(static_cast<unsigned char>(s_[pos_])))
      fail("identifier expected");
    size_t start = pos_;
    while (pos_ < s_.size() && IsStreamIdentChar(static_cast<unsigned char>(s_[pos_]), true))
      ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Looks at the next identifier and takes the position back. The line count must go back with it,
  // or newlines in front of the identifier would be counted twice. The result is empty when no
  // identifier comes next.
  std::string_view peekIdent() {
    size_t save = pos_;
    int saveLine = line_;
    skipSpace();
    std::string_view id;
    if (pos_ < s_.size() && IsStreamIdentStart(static_cast<unsigned char>(s_[pos_]))) id = ident();
    pos_ = save;
    line_ = saveLine;
    return id;
  }

  static bool IsObjectKeyword(std::string_view w) {
    return EqualsNoCase(w, "object") || EqualsNoCase(w, "inherited") || EqualsNoCase(w, "inline");
  }

  // The text order is name, class, position, while the binary order is prefix, position, class,
  // name. The whole header is therefore parsed before its first byte is written.
  void object() {
    DepthGuard guard(*this);
    std::string_view kw = ident();
    if (!IsObjectKeyword(kw)) fail("'object' expected");
    uint8_t flags = EqualsNoCase(kw, "inherited") ? 1 : EqualsNoCase(kw, "inline") ? 4 : 0;
    std::string_view name, cls = ident();
    if (peek() == ':') {
      ++pos_;
      name = cls;
      cls = ident();
    }
    // Holds the tagged position until the prefix byte is out, since bit 2 of that byte is known
    // only once a '[' has been seen. "inherited A [3]" gives 0xF3, then Int8 3, then the class.
    std::string pos;
    if (peek() == '[') {
      ++pos_;
      flags |= 2;
      integerInto(pos);
      expect(']');
    }
    if (flags) PutU8(out_, static_cast<uint8_t>(0xF0 | flags));
    out_ += pos;
    checkShort(cls);
    checkShort(name);
    PutShortString(out_, cls);
    PutShortString(out_, name);
    // A word that opens a child object or closes this one ends the properties, so these keywords
    // cannot serve as property names here.
    properties([](std::string_view w) { return IsObjectKeyword(w) || EqualsNoCase(w, "end"); });
    while (IsObjectKeyword(peekIdent())) object();
    if (!EqualsNoCase(ident(), "end")) fail("'end' expected");
    PutU8(out_, 0);
  }

  template <typename Stop>
  void properties(Stop stop) {
    while (true) {
      std::string_view w = peekIdent();
      // Also ends the loop at the end of the text, where peekIdent() returns an empty view.
      if (w.empty()) fail("property name expected");
      if (stop(w)) break;
      ident();
      checkShort(w);
      PutShortString(out_, w);
      expect('=');
      value();
    }
    PutU8(out_, 0);
  }

  void checkShort(std::string_view s) const {
    if (s.size() > 255) fail("name longer than 255 characters");
  }

  // Nesting deep enough to exhaust the stack is no real dataset text.
  struct DepthGuard {
    explicit DepthGuard(TextToBinary& t) : t_(t) {
      // Both object() and value() hold a guard, so objects, lists and collections count towards
      // one limit. The guard's destructor gives the level back on return.
      if (++t_.depth_ > kMaxDepth) t_.fail("nesting too deep");
    }
    ~DepthGuard() { --t_.depth_; }
    TextToBinary& t_;
  };
  static constexpr int kMaxDepth = 200;

  // The first character decides the kind of value. True, False and nil are recognised in any case;
  // other words are written as Ident.
  void value() {
    DepthGuard guard(*this);
    char c = peek();
    if (c == '[') return set();
    if (c == '(') return list();
    if (c == '<') return collection();
    if (c == '{') return binary();
    if (c == '\'' || c == '#') return string();
    if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c)))
      return number();
    std::string_view w = ident();
    if (EqualsNoCase(w, "True")) return PutU8(out_, static_cast<uint8_t>(StreamTag::True));
    if (EqualsNoCase(w, "False")) return PutU8(out_, static_cast<uint8_t>(StreamTag::False));
    if (EqualsNoCase(w, "nil")) return PutU8(out_, static_cast<uint8_t>(StreamTag::Nil));
    checkShort(w);
    PutU8(out_, static_cast<uint8_t>(StreamTag::Ident));
    PutShortString(out_, w);
  }

  void set() {
    expect('[');
    PutU8(out_, static_cast<uint8_t>(StreamTag::Set));
    if (peek() != ']') {
      while (true) {
        std::string_view w = ident();
        checkShort(w);
        PutShortString(out_, w);
        if (peek() != ',') break;
        ++pos_;
      }
    }
    expect(']');
    // The 0 byte is the empty name that ends the set for the binary reader.
    PutU8(out_, 0);
  }

  void list() {
    expect('(');
    PutU8(out_, static_cast<uint8_t>(StreamTag::List));
    while (peek() != ')') {
      // peek() gives '\0' at the end of the text, which is not ')', so the end is tested here to
      // name the missing bracket.
      if (pos_ >= s_.size()) fail("')' expected");
      value();
    }
    ++pos_;
    PutU8(out_, 0);
  }

  void collection() {
    expect('<');
    PutU8(out_, static_cast<uint8_t>(StreamTag::Collection));
    while (peek() != '>') {
      if (!EqualsNoCase(ident(), "item")) fail("'item' expected");
      if (peek() == '[') {
        ++pos_;
        std::string order;
        // The order number goes out with its own integer tag ahead of the item's List tag, which
        // is how the binary reader tells it is there.
        integerInto(order);
        out_ += order;
        expect(']');
      }
      PutU8(out_, static_cast<uint8_t>(StreamTag::List));
      // Only "end" stops an item, so "object" is an ordinary property name here, unlike in
      // object().
      properties([](std::string_view w) { return EqualsNoCase(w, "end"); });
      // properties() has stopped in front of "end" without consuming it.
      ident();
    }
    ++pos_;
    PutU8(out_, 0);
  }

  // Hex digit values, -1 for blanks and line ends, -2 for anything else.
  static const std::array<int8_t, 256>& HexTable() {
    static const std::array<int8_t, 256> table = [] {
      std::array<int8_t, 256> t{};
      t.fill(-2);
      for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<int8_t>(c);
      for (int c = 0; c < 6; ++c) {
        t['A' + c] = static_cast<int8_t>(10 + c);
        t['a' + c] = static_cast<int8_t>(10 + c);
      }
      // Blanks get their own mark, so binary() can pass over them between digits and still refuse
      // other characters.
      for (char c : {' ', '\t', '\r', '\n'}) t[static_cast<uint8_t>(c)] = -1;
      return t;
    }();
    return table;
  }

  void binary() {
    expect('{');
    // The closing brace is found first, which bounds the loop and the memory reserved: at most one
    // byte for two characters.
    size_t close = s_.find('}', pos_);
    if (close == std::string_view::npos) fail("'}' expected");
    const auto& hex = HexTable();
    PutU8(out_, static_cast<uint8_t>(StreamTag::Binary));
    size_t lengthAt = out_.size();
    // Placeholder for the length, which is known only after blanks are dropped; the last line of
    // this method fills it in.
    PutU32(out_, 0);
    out_.reserve(out_.size() + (close - pos_) / 2);
    int high = -1;
    for (; pos_ < close; ++pos_) {
      int v = hex[static_cast<uint8_t>(s_[pos_])];
      if (v == -1) {
        if (s_[pos_] == '\n') ++line_;
        continue;
      }
      if (v < 0) fail("hexadecimal digit expected in binary data");
      // The first digit of a pair waits in `high`, and blanks or line ends may stand between the
      // two: "4", a newline, "1" gives 0x41.
      if (high < 0) {
        high = v;
      } else {
        out_.push_back(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
    ++pos_;
    if (high >= 0) fail("odd number of hexadecimal digits in binary data");
    size_t length = out_.size() - lengthAt - 4;
    if (length > 0xFFFFFFFFu) fail("binary data too long");
    // Writes the length over the placeholder, low byte first: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out_[lengthAt + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }

  // One quoted run or #-escape sequence, appended as code units.
  void piece(std::vector<uint32_t>& units) {
    bool any = false;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\'') {
        ++pos_;
        while (true) {
          // A quoted run may not cross a line, so a missing quote is reported on its own line and
          // line_ needs no counting here.
          if (pos_ >= s_.size() || s_[pos_] == '\n') fail("unterminated string");
          char d = s_[pos_++];
          if (d == '\'') {
            // Two quotes in a row stand for one inside the string: 'it''s' gives it's.
            if (pos_ < s_.size() && s_[pos_] == '\'') {
              units.push_back('\'');
              ++pos_;
              continue;
            }
            break;
          }
          units.push_back(static_cast<uint8_t>(d));
        }
      } else if (c == '#') {
        ++pos_;
        uint64_t v = 0;
        size_t start = pos_;
        bool hex = pos_ < s_.size() && s_[pos_] == '$';
        // `start` moves past the '$', so that the test below still finds a '$' with no digits
        // after it. #65 and #$41 both give A.
        if (hex) start = ++pos_;
        auto r = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v, hex ? 16 : 10);
        pos_ = static_cast<size_t>(r.ptr - s_.data());
        // 0x10FFFF is the highest Unicode code point. Numbers too large for 64 bits are caught
        // through r.ec.
        if (pos_ == start || r.ec != std::errc() || v > 0x10FFFF) fail("bad character code");
        units.push_back(static_cast<uint32_t>(v));
      } else {
        break;
      }
      any = true;
    }
    if (!any) fail("string expected");
  }

  // All pieces are collected before anything is written, because one character above 255 anywhere
  // makes the whole string wide.
  void string() {
    std::vector<uint32_t> units;
    skipSpace();
    piece(units);
    // Blanks and line ends are allowed around '+', which rejoins the 64-character pieces written
    // by the binary-to-text direction. Without a '+', the string is over.
    while (peek() == '+') {
      ++pos_;
      skipSpace();
      piece(units);
    }
    bool wide = false;
    for (uint32_t u : units) wide = wide || u > 255;
    if (wide) {
      std::string utf16;
      uint32_t count = 0;
      for (uint32_t u : units) {
        // Code points beyond 16 bits become a surrogate pair and count as two units, since the
        // stored length is in 16-bit units. 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and
        // 0xDE00.
        if (u > 0xFFFF) {
          u -= 0x10000;
          PutU16(utf16, static_cast<uint16_t>(0xD800 + (u >> 10)));
          PutU16(utf16, static_cast<uint16_t>(0xDC00 + (u & 0x3FF)));
          count += 2;
        } else {
          PutU16(utf16, static_cast<uint16_t>(u));
          ++count;
        }
      }
      PutU8(out_, static_cast<uint8_t>(StreamTag::WString));
      PutU32(out_, count);
      out_ += utf16;
      return;
    }
    // String has a one-byte length, so 255 characters is its limit; from 256 on, LString with a
    // four-byte length is used.
    if (units.size() <= 255) {
      PutU8(out_, static_cast<uint8_t>(StreamTag::String));
      PutU8(out_, static_cast<uint8_t>(units.size()));
    } else {
      PutU8(out_, static_cast<uint8_t>(StreamTag::LString));
      PutU32(out_, static_cast<uint32_t>(units.size()));
    }
    for (uint32_t u : units) out_.push_back(static_cast<char>(u));
  }

  // An integer value, written with its tag into `out`.
  void integerInto(std::string& out) {
    skipSpace();
    size_t start = pos_;
    int64_t v = 0;
    std::from_chars_result r{};
    if (pos_ < s_.size() && s_[pos_] == '$') {
      // Hex is read as unsigned to allow all 64 bits and then reinterpreted: $FFFFFFFFFFFFFFFF is
      // -1 and goes out as Int8, while $FF is 255 and goes out as Int16.
      uint64_t u = 0;
      r = std::from_chars(s_.data() + pos_ + 1, s_.data() + s_.size(), u, 16);
      v = static_cast<int64_t>(u);
    } else {
      // std::from_chars accepts a leading '-' but not a '+', so the '+' is stepped over.
      size_t p = pos_ + (pos_ < s_.size() && s_[pos_] == '+' ? 1 : 0);
      r = std::from_chars(s_.data() + p, s_.data() + s_.size(), v);
    }
    if (r.ec != std::errc()) fail("integer expected");
    pos_ = static_cast<size_t>(r.ptr - s_.data());
    if (pos_ == start) fail("integer expected");
    PutInteger(out, v);
  }

  // Scans ahead with `p` to tell integer from float and leaves pos_ at the start, so that
  // integerInto() can read the number again from there. value() calls this only with a character
  // present, which makes reading s_[p] valid.
  void number() {
    skipSpace();
    size_t start = pos_;
    size_t p = pos_;
    if (s_[p] == '$') return integerInto(out_);
    if (s_[p] == '-' || s_[p] == '+') ++p;
    auto digits = [&] {
      size_t b = p;
      while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p;
      return p > b;
    };
    bool intDigits = digits();
    bool isFloat = false;
    if (p < s_.size() && s_[p] == '.') {
      ++p;
      digits();
      isFloat = true;
    }
    if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
      ++p;
      if (p < s_.size() && (s_[p] == '-' || s_[p] == '+')) ++p;
      if (!digits()) fail("bad number");
      isFloat = true;
    }
    // Digits are required before the point: -0.5 is a number, -.5 is not. Digits after the point
    // may be left out.
    if (!intDigits) fail("bad number");
    char suffix =
        p < s_.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(s_[p]))) : '\0';
    // A suffix alone makes a float, so 5c is a Currency although it has no point.
    if (suffix == 's' || suffix == 'c' || suffix == 'd') {
      isFloat = true;
    } else {
      suffix = '\0';
    }
    if (!isFloat) return integerInto(out_);
    std::string_view numText = s_.substr(start, p - start);
    if (!numText.empty() && numText[0] == '+') numText.remove_prefix(1);
    double d = 0;
    auto r = std::from_chars(numText.data(), numText.data() + numText.size(), d);
    if (r.ec != std::errc()) fail("bad number");
    // The number text ends before the suffix, so the suffix is stepped over separately: for 45.5d
    // the text is "45.5" and pos_ ends up after the d.
    pos_ = p + (suffix ? 1 : 0);
    writeFloat(d, suffix);
  }

  // Without a suffix the value becomes an 80-bit Extended.
  void writeFloat(double d, char suffix) {
    if (suffix == 's') {
      PutU8(out_, static_cast<uint8_t>(StreamTag::Single));
      auto f = static_cast<float>(d);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutU32(out_, bits);
    } else if (suffix == 'c') {
      PutU8(out_, static_cast<uint8_t>(StreamTag::Currency));
      // Stored as ten-thousandths. Rounding matters because the product may fall just beside the
      // whole number; 12.34 has to give 123400.
      PutUInt(out_, static_cast<uint64_t>(std::llround(d * 10000.0)), 8);
    } else if (suffix == 'd') {
      PutU8(out_, static_cast<uint8_t>(StreamTag::Date));
      PutUInt(out_, DoubleToBits(d), 8);
    } else {
      PutU8(out_, static_cast<uint8_t>(StreamTag::Extended));
      PutExtended(out_, d);
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  // Counted from 1 and used only in error messages.
  int line_ = 1;
  int depth_ = 0;
  std::string out_;
};

}  // namespace

std::string ObjectTextToBinary(std::string_view text) {
  return TextToBinary(text).run();
}

}  // namespace tarko::packet
