#include "dataaccess/packet/dataset_text_parser.h"

#include <algorithm>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/dataset_text_stream.h"

namespace tarko::packet {
namespace {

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

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The object's end after Data: blanks, "end", blanks.
bool IsPlainEnd(std::string_view tail) {
  while (!tail.empty() && IsBlank(tail.front())) tail.remove_prefix(1);
  while (!tail.empty() && IsBlank(tail.back())) tail.remove_suffix(1);
  if (tail.size() != 3) return false;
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
    const size_t want = kStreamedTextOpening.size() - text_.size();
    text_.append(piece.substr(0, want));
    piece.remove_prefix(std::min(want, piece.size()));
    if (!kStreamedTextOpening.starts_with(text_)) {
      state_ = State::Whole;
    } else if (text_.size() == kStreamedTextOpening.size()) {
      state_ = State::Hex;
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
  for (size_t i = 0; i < piece.size(); ++i) {
    const int v = hex[static_cast<uint8_t>(piece[i])];
    if (v >= 0) {
      if (high_ < 0) {
        high_ = v;
      } else {
        TakeByte(static_cast<uint8_t>(high_ << 4 | v));
        high_ = -1;
      }
    } else if (v == kOther) {
      if (piece[i] != '}')
        throw PacketError("Dataset text: hexadecimal digit expected in binary data");
      if (high_ >= 0)
        throw PacketError("Dataset text: odd number of hexadecimal digits in binary data");
      state_ = State::Tail;
      text_.assign(piece.substr(i + 1));
      return;
    }
  }
}

void DatasetTextParser::TakeByte(uint8_t byte) {
  bytes_.push_back(static_cast<char>(byte));
  if (bytes_.size() == 4) {
    dataBytes_ = GetUInt(bytes_) + 4;
    // Two hex digits a byte: a prefix the text cannot hold reserves nothing.
    if (textBytes_ != 0 && dataBytes_ > textBytes_ / 2) LengthMismatch();
    if (textBytes_ != 0) bytes_.reserve(dataBytes_);
  } else if (bytes_.size() > 4 && bytes_.size() > dataBytes_) {
    LengthMismatch();
  }
}

std::string DatasetTextParser::Rebuilt() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(kStreamedTextOpening);
  text.reserve(text.size() + bytes_.size() * 2 + 1 + text_.size());
  for (char c : bytes_) {
    text.push_back(kHex[static_cast<uint8_t>(c) >> 4]);
    text.push_back(kHex[static_cast<uint8_t>(c) & 15]);
  }
  return text + "}" + text_;
}

DatasetTextContent DatasetTextParser::Finish() {
  switch (state_) {
    case State::Opening:
    case State::Whole:
      return DatasetTextToPacket(text_);
    case State::Hex:
      throw PacketError("Dataset text: the text ends inside the Data value");
    case State::Tail:
      break;
  }
  if (!IsPlainEnd(text_)) return DatasetTextToPacket(Rebuilt());
  if (bytes_.size() < 4 || bytes_.size() != dataBytes_) LengthMismatch();
  DatasetTextContent content;
  content.packet = DecodeDataPacket(std::string_view(bytes_).substr(4));
  return content;
}

}  // namespace tarko::packet
