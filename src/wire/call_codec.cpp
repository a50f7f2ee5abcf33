// Remote-function framing. Everything is little-endian; strings are raw bytes.
//
//   call    := "TRF1" name:lstr count:u16 { pname:lstr value }*count
//   result  := "TRR1" value
//   value   := kind:u8 payload
//   kind    := 0 null (no payload) | 1 string lstr | 2 integer i64 | 3 boolean u8
//            | 4 exception lstr
//   lstr    := length:u32 bytes
//
// A decoder reads exactly one message: trailing bytes, unknown kinds, lengths past the end or
// past the limits are errors, never a crash.
#include "wire/call_codec.h"

#include <cstdint>

#include "wire/wire_error.h"

namespace tarko::wire {
namespace {

constexpr std::string_view kCallMagic = "TRF1";
constexpr std::string_view kResultMagic = "TRR1";

// Low byte first: 0x0102 is written as 02 01. EncodeCall checks the range beforehand, since its
// conversion would silently cut down a larger count.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutI64(std::string& out, int64_t v) {
  // Shifting the unsigned form keeps the two's complement bits well defined: -2 becomes FE
  // followed by seven FF bytes, which Reader::I64 turns back into -2.
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutLstr(std::string& out, std::string_view s) {
  // The length field has 32 bits; without this check a longer text would carry a wrapped length
  // and the decoder would misread what follows.
  if (s.size() > UINT32_MAX) throw WireError("Remote call: text too long to send");
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

void PutValue(std::string& out, const WireValue& v) {
  // The enumerator itself is the byte on the wire, so ValueKind's numbers must stay in step with
  // the cases in Reader::Value.
  out.push_back(static_cast<char>(v.kind));
  switch (v.kind) {
    case ValueKind::Null:
      break;
    case ValueKind::String:
    case ValueKind::Exception:
      PutLstr(out, v.text);
      break;
    case ValueKind::Integer:
      PutI64(out, v.integer);
      break;
    case ValueKind::Boolean:
      out.push_back(v.boolean ? 1 : 0);
      break;
  }
}

// Bounds-checked reader over one message.
class Reader {
 public:
  Reader(std::string_view bytes, const WireLimits& limits) : in_(bytes), limits_(limits) {}

  void ExpectMagic(std::string_view magic, const char* what) {
    // substr shortens itself on a short message, so fewer than four bytes simply fail to match,
    // and pos_ stays within in_.
    if (in_.substr(0, magic.size()) != magic) {
      throw WireError(std::string("Remote ") + what + ": not a " + what + " message");
    }
    pos_ = magic.size();
  }
  uint8_t U8() { return static_cast<uint8_t>(Take(1)[0]); }
  uint16_t U16() {
    auto b = Take(2);
    return static_cast<uint16_t>(Byte(b, 0) | (Byte(b, 1) << 8));
  }
  uint32_t U32() {
    auto b = Take(4);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | Byte(b, i);
    return v;
  }
  int64_t I64() {
    auto b = Take(8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | Byte(b, i);
    return static_cast<int64_t>(v);
  }
  std::string Lstr(size_t maxBytes) {
    const uint32_t n = U32();
    // The limit is compared before the text is copied, so a large announced length costs no
    // memory.
    if (n > maxBytes) throw WireError("Remote message: text longer than allowed");
    return std::string(Take(n));
  }
  WireValue Value() {
    const uint8_t kind = U8();
    switch (kind) {
      case 0:
        return WireValue::Null();
      case 1:
        return WireValue::String(Lstr(limits_.maxBodyBytes));
      case 2:
        return WireValue::Integer(I64());
      case 3: {
        const uint8_t b = U8();
        if (b > 1) throw WireError("Remote message: bad Boolean value");
        return WireValue::Boolean(b == 1);
      }
      case 4:
        return WireValue::Exception(Lstr(limits_.maxBodyBytes));
      default:
        throw WireError("Remote message: unknown value kind " + std::to_string(kind));
    }
  }
  void ExpectEnd() const {
    if (pos_ != in_.size()) throw WireError("Remote message: trailing bytes after the message");
  }

 private:
  static uint32_t Byte(std::string_view b, int i) {
    // char may be signed; without the step through uint8_t a byte such as 0xFF would widen to
    // 0xFFFFFFFF and spoil the other bits.
    return static_cast<uint8_t>(b[static_cast<size_t>(i)]);
  }
  std::string_view Take(size_t n) {
    // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + n could. The
    // view returned points into the caller's bytes.
    if (n > in_.size() - pos_) throw WireError("Remote message: truncated");
    auto s = in_.substr(pos_, n);
    pos_ += n;
    return s;
  }

  std::string_view in_;
  // Held by reference, as the bytes are by view: both must outlive the reader.
  const WireLimits& limits_;
  size_t pos_ = 0;
};

}  // namespace

// Linear search; with duplicate names the first wins. The pointer refers into params and must not
// be used after that container changes.
const WireValue* RemoteCall::Find(std::string_view paramName) const {
  for (const auto& [n, v] : params) {
    if (n == paramName) return &v;
  }
  return nullptr;
}

std::string EncodeCall(const RemoteCall& call) {
  if (call.params.size() > UINT16_MAX) throw WireError("Remote call: too many parameters");
  std::string out(kCallMagic);
  PutLstr(out, call.name);
  PutU16(out, static_cast<uint16_t>(call.params.size()));
  for (const auto& [name, value] : call.params) {
    PutLstr(out, name);
    PutValue(out, value);
  }
  return out;
}

RemoteCall DecodeCall(std::string_view bytes, const WireLimits& limits) {
  if (bytes.size() > limits.maxBodyBytes) throw WireError("Remote call: message too large");
  Reader r(bytes, limits);
  r.ExpectMagic(kCallMagic, "call");
  RemoteCall call;
  call.name = r.Lstr(limits.maxNameBytes);
  const uint16_t count = r.U16();
  if (count > limits.maxParams) throw WireError("Remote call: too many parameters");
  for (uint16_t i = 0; i < count; ++i) {
    // Read in its own statement because function arguments have no fixed order, and the value
    // could otherwise be taken before its name.
    std::string name = r.Lstr(limits.maxNameBytes);
    call.params.emplace_back(std::move(name), r.Value());
  }
  r.ExpectEnd();
  return call;
}

std::string EncodeResult(const WireValue& result) {
  std::string out(kResultMagic);
  PutValue(out, result);
  return out;
}

// Writes the nine bytes before the text so that the text can be sent separately; exactly textBytes
// bytes must follow. For 5 they are TRR1, 01, 05 00 00 00.
std::string EncodeStringResultHead(size_t textBytes) {
  if (textBytes > UINT32_MAX) throw WireError("Remote call: text too long to send");
  std::string out(kResultMagic);
  out.push_back(static_cast<char>(ValueKind::String));
  PutU32(out, static_cast<uint32_t>(textBytes));
  return out;
}

WireValue DecodeResult(std::string_view bytes, const WireLimits& limits) {
  if (bytes.size() > limits.maxBodyBytes) throw WireError("Remote result: message too large");
  Reader r(bytes, limits);
  r.ExpectMagic(kResultMagic, "result");
  WireValue v = r.Value();
  r.ExpectEnd();
  return v;
}

// Shortcut for a string result: the text stays in the received buffer instead of being copied into
// a new one. A 14-byte message announcing length 5 fits, since 14 - 9 = 5, and erasing the head
// leaves the text.
WireValue DecodeResult(std::string&& bytes, const WireLimits& limits) {
  const size_t head = kResultMagic.size() + 1 + 4;
  if (bytes.size() >= head && bytes.size() <= limits.maxBodyBytes &&
      std::string_view(bytes).substr(0, kResultMagic.size()) == kResultMagic &&
      bytes[kResultMagic.size()] == static_cast<char>(ValueKind::String)) {
    uint32_t length = 0;
    for (size_t i = 0; i < 4; ++i) {
      length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[kResultMagic.size() + 1 + i]))
                << (8 * i);
    }
    // Equality rules out both truncation and trailing bytes. On a mismatch the bytes are still
    // untouched, so the general decoder can raise the fitting error.
    if (length == bytes.size() - head) {
      bytes.erase(0, head);
      return WireValue::String(std::move(bytes));
    }
  }
  return DecodeResult(std::string_view(bytes), limits);  // anything else, errors included
}

}  // namespace tarko::wire
