// Component streaming: the binary form ("TPF0") and the text form of a streamed component, and
// the conversions between them (grammar in docs/dataset-text.md). Both directions handle every
// value kind a writer may produce, so foreign properties pass through unharmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarko::packet {

// Value tags of the binary form.
enum class StreamTag : uint8_t {
  Null = 0,
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,
  String = 6,
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LString = 12,
  Nil = 13,
  Collection = 14,
  Single = 15,
  Currency = 16,
  Date = 17,
  WString = 18,
  Int64 = 19,
  Utf8String = 20,
  Double = 21,
};

inline constexpr std::string_view kStreamSignature = "TPF0";

// Names the text form can carry: a letter, '_' or a byte above 127, then also digits (and dots
// in property names).
inline bool IsStreamIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}
inline bool IsStreamIdentChar(unsigned char c, bool allowDots) {
  return IsStreamIdentStart(c) || (c >= '0' && c <= '9') || (allowDots && c == '.');
}
inline bool IsStreamIdentifier(std::string_view s, bool allowDots) {
  if (s.empty() || !IsStreamIdentStart(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!IsStreamIdentChar(static_cast<unsigned char>(c), allowDots)) return false;
  return true;
}

// Binary form -> text form (CR LF line ends). Throws PacketError on a malformed stream.
std::string ObjectBinaryToText(std::string_view binary);
// Text form -> binary form. Throws PacketError naming the line of the first error.
std::string ObjectTextToBinary(std::string_view text);

// 80-bit extended floats of the binary form.
void PutExtended(std::string& out, double v);
double GetExtended(std::string_view tenBytes);

}  // namespace tarko::packet
