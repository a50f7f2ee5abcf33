// Little-endian byte reading and writing for the packet and streaming codecs. The reader checks
// every bound, so a short or corrupt input becomes a PacketError instead of an over-read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

// Reads little-endian numbers and byte runs from a view through one cursor, and writes the same
// forms by appending to a string. Reads that move the cursor go through take, which checks the
// length before moving, so a failed take leaves the position in place and the error names that
// offset. Returned views point into the caller's bytes, which must outlive them and the reader.
// The free functions below are the writing side, plus bit copies for doubles.
class ByteReader {
 public:
  ByteReader(std::string_view bytes, const char* what) : bytes_(bytes), what_(what) {}

  size_t pos() const { return pos_; }
  size_t left() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

  std::string_view take(size_t n) {
    need(n);
    std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  void skip(size_t n) { take(n); }
  uint8_t peekU8() const {
    need(1);
    return static_cast<uint8_t>(bytes_[pos_]);
  }
  uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
  uint16_t u16() { return static_cast<uint16_t>(uint_le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(uint_le(4)); }
  uint64_t u64() { return uint_le(8); }
  uint64_t uint_le(size_t n) {
    std::string_view s = take(n);
    uint64_t v = 0;
    // Runs from the last byte to the first, so bytes 34 12 (hex) give 0x1234. Use n up to 8; with
    // more, the bytes read first are shifted out.
    for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(s[i]);
    return v;
  }
  std::string_view shortString() { return take(u8()); }

  [[noreturn]] void fail(const std::string& why) const {
    throw PacketError(std::string(what_) + ": " + why + " at offset " + std::to_string(pos_));
  }

 private:
  void need(size_t n) const {
    // Compares with what is left instead of adding n to pos_, a sum that could wrap for a huge n.
    if (n > left())
      fail("truncated, " + std::to_string(n) + " bytes needed, " + std::to_string(left()) +
           " left");
  }
  std::string_view bytes_;
  // Only the pointer is kept, so the text must outlive the reader.
  const char* what_;
  size_t pos_ = 0;
};

inline void PutUInt(std::string& out, uint64_t v, size_t n) {
  // n must not exceed 8, because a shift by 64 bits or more is undefined.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutU8(std::string& out, uint8_t v) {
  out.push_back(static_cast<char>(v));
}
inline void PutU16(std::string& out, uint16_t v) {
  PutUInt(out, v, 2);
}
inline void PutU32(std::string& out, uint32_t v) {
  PutUInt(out, v, 4);
}

// A length byte and the text: the short string ByteReader::shortString reads.
inline void PutShortString(std::string& out, std::string_view s) {
  PutU8(out, static_cast<uint8_t>(s.size()));
  out.append(s);
}

// Takes its width from the view's size; an empty view gives 0.
inline uint64_t GetUInt(std::string_view s) {
  uint64_t v = 0;
  for (size_t i = s.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(s[i]);
  return v;
}

inline double BitsToDouble(uint64_t bits) {
  double d;
  // memcpy copies the bit pattern legally, where a pointer cast would break the aliasing rules.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline uint64_t DoubleToBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

}  // namespace tarko::packet
