/*
 * Decodes the hex value of a dataset text while the text is still arriving, in pieces that may be
 * cut at any point. Feed first matches the input against the streamed opening, then goes on either
 * to the hex digits and the tail behind them, or to plain gathering of the text. The first four
 * decoded bytes state the packet's length and size its buffer; the bytes after them are the
 * packet. Finish comes after the last piece and once, since it moves the buffer out; a text not in
 * the streamed form goes to DatasetTextToPacket there.
 */
#include "dataaccess/packet/dataset_text_parser.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/dataset_text_stream.h"
#include "dataaccess/packet/large_buffer.h"

namespace tarko::packet {
namespace {

// Both marks are negative, so one sign test tells digits from the rest, even on two table values
// ORed together.
constexpr int kBlank = -1;
constexpr int kOther = -2;

const std::array<int8_t, 256>& HexValues() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(kOther);
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
    for (char c : {' ', '\t', '\r', '\n'}) t[static_cast<uint8_t>(c)] = kBlank;
    return t;
  }();
  return table;
}

#if defined(__SSE2__)
// 16 hex digits to 8 bytes at once (a quarter of a line of the gateway's text); false, writing
// nothing, when any of the 16 is not a digit.
bool DecodeSixteenDigits(const char* in, char* out) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Setting bit 0x20 folds 'A'..'F' onto 'a'..'f'. The compares are signed, so bytes from 0x80 up
  // count as negative and fail the lower bounds.
  const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
  // Digits subtract '0' and letters 'a' - 10: for 'C', 0x63 - 0x57 = 12. The masks keep one of the
  // two results for each byte.
  const __m128i values =
      _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                   _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  // Each 16-bit lane holds one byte's high digit in its low half and its low digit above.
  const __m128i bytes = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0xFF)), 4),
                                     _mm_srli_epi16(values, 8));
  // For the text "4F" the lane holds 0x0F04, which becomes 0x40 | 0x0F = 0x4F. No lane exceeds
  // 0xFF, so the saturating pack changes nothing.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
  return true;
}
#endif

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The object's end after Data: blanks, "end", blanks.
bool IsPlainEnd(std::string_view tail) {
  while (!tail.empty() && IsBlank(tail.front())) tail.remove_prefix(1);
  while (!tail.empty() && IsBlank(tail.back())) tail.remove_suffix(1);
  if (tail.size() != 3) return false;
  // The OR makes the match ignore case, as in "End".
  return std::equal(tail.begin(), tail.end(), "end",
                    [](char a, char b) { return (a | 0x20) == b; });
}

[[noreturn]] void LengthMismatch() {
  throw PacketError("Dataset text: Data length prefix does not match its size");
}

}  // namespace

DatasetTextParser::DatasetTextParser(size_t textBytes) : textBytes_(textBytes) {}

void DatasetTextParser::Feed(std::string_view piece) {
  if (state_ == State::Opening) {
    // The opening may be spread over several pieces; text_ holds the part matched so far and want
    // is what it still lacks.
    const size_t want = kStreamedTextOpening.size() - text_.size();
    text_.append(piece.substr(0, want));
    piece.remove_prefix(std::min(want, piece.size()));
    // On a mismatch text_ already holds everything received, so the switch below appends the rest
    // of this piece and no character is lost.
    if (!kStreamedTextOpening.starts_with(text_)) {
      state_ = State::Whole;
    } else if (text_.size() == kStreamedTextOpening.size()) {
      state_ = State::Hex;
      // Emptied because text_ holds the tail from here on.
      text_.clear();
    }
  }
  switch (state_) {
    case State::Opening:
      return;
    case State::Hex:
      return FeedHex(piece);
    case State::Tail:
    case State::Whole:
      text_.append(piece);
      return;
  }
}

void DatasetTextParser::FeedHex(std::string_view piece) {
  const auto& hex = HexValues();
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p != end) {
    // The bulk: whole lines of digits between the line breaks.
    if (high_ < 0 && prefixBytes_ == 4) {
      // Pairs can be taken only on a byte border and once the length is known. The loop below
      // handles what stops them: a blank, the brace, a byte split between pieces or digits beyond
      // the stated length.
      p = DecodePairs(p, end);
      if (p == end) return;
    }
    const int v = hex[static_cast<uint8_t>(*p)];
    if (v >= 0) {
      if (high_ < 0) {
        high_ = v;
      } else {
        TakeByte(static_cast<uint8_t>(high_ << 4 | v));
        high_ = -1;
      }
    } else if (v == kOther) {
      if (*p != '}') throw PacketError("Dataset text: hexadecimal digit expected in binary data");
      if (high_ >= 0)
        throw PacketError("Dataset text: odd number of hexadecimal digits in binary data");
      state_ = State::Tail;
      // The rest of this piece already belongs to the tail; later pieces are appended to it by
      // Feed.
      text_.assign(p + 1, end);
      return;
    }
    ++p;
  }
}

const char* DatasetTextParser::DecodePairs(const char* p, const char* end) {
  const auto& hex = HexValues();
  // The cap keeps writes inside the stated packet length; surplus digits are left to TakeByte,
  // which throws.
  const size_t pairs = std::min(static_cast<size_t>(end - p) / 2, packetBytes_ - filled_);
  Grow(pairs);
  // Taken after Grow, which may move the buffer.
  char* out = bytes_.data() + filled_;
  size_t i = 0;
#if defined(__SSE2__)
  while (i + 8 <= pairs && DecodeSixteenDigits(p + 2 * i, out + i)) i += 8;
#endif
  // Finishes the last few pairs, and also the block that the sixteen-digit step refused, up to its
  // first character that is no digit.
  for (; i < pairs; ++i) {
    const int high = hex[static_cast<uint8_t>(p[2 * i])];
    const int low = hex[static_cast<uint8_t>(p[2 * i + 1])];
    if ((high | low) < 0) break;
    out[i] = static_cast<char>(high << 4 | low);
  }
  filled_ += i;
  return p + 2 * i;
}

void DatasetTextParser::TakeByte(uint8_t byte) {
  if (prefixBytes_ < 4) {
    prefix_[prefixBytes_++] = static_cast<char>(byte);
    if (prefixBytes_ < 4) return;
    packetBytes_ = GetUInt(std::string_view(prefix_.data(), 4));
    // Two hex digits a byte: a prefix the text cannot hold sizes nothing.
    if (textBytes_ != 0 && packetBytes_ + 4 > textBytes_ / 2) LengthMismatch();
    // With a text of 100 characters the check above lets at most 46 packet bytes through, so the
    // full size can be reserved at once.
    if (textBytes_ != 0) Grow(packetBytes_);
    return;
  }
  if (filled_ == packetBytes_) LengthMismatch();
  Grow(1);
  bytes_[filled_++] = static_cast<char>(byte);
}

// Callers keep filled_ + count within packetBytes_, so the cap never cuts below the need. With
// 1000 bytes full, 10 more wanted and 5000 stated, the buffer grows to 2000.
void DatasetTextParser::Grow(size_t count) {
  if (filled_ + count <= bytes_.size()) return;
  // Without the text's length the prefix is not trusted with a size: grow with what arrives.
  ResizeLargeBuffer(bytes_, std::min(packetBytes_, std::max(filled_ + count, bytes_.size() * 2)));
}

std::string DatasetTextParser::Rebuilt() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(kStreamedTextOpening);
  // No half byte can be pending here, because FeedHex refuses an odd digit before the brace.
  text.reserve(text.size() + (prefixBytes_ + filled_) * 2 + 1 + text_.size());
  for (std::string_view decoded :
       {std::string_view(prefix_.data(), prefixBytes_), std::string_view(bytes_.data(), filled_)}) {
    for (char c : decoded) {
      text.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
      text.push_back(kHex[static_cast<uint8_t>(c) & 15]);
    }
  }
  return text + "}" + text_;
}

DatasetTextContent DatasetTextParser::Finish() {
  switch (state_) {
    case State::Opening:
    case State::Whole:
      // A text that ended within the opening is judged by the full parser too.
      return DatasetTextToPacket(text_);
    case State::Hex:
      throw PacketError("Dataset text: the text ends inside the Data value");
    case State::Tail:
      break;
  }
  // Comes before the length check, so a tail with more than the plain end is left to the full
  // parser.
  if (!IsPlainEnd(text_)) return DatasetTextToPacket(Rebuilt());
  if (prefixBytes_ < 4 || filled_ != packetBytes_) LengthMismatch();
  bytes_.resize(filled_);
  DatasetTextContent content;
  content.packet = DecodeDataPacket(std::move(bytes_));
  return content;
}

}  // namespace tarko::packet
