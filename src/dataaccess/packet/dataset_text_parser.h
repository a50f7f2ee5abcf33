// DatasetTextParser: DatasetTextToPacket fed in pieces, for an answer parsed while it arrives.
// The form the gateway writes (DatasetTextStream: the dataset's only property Data, in hex) is
// decoded as it comes, holding only the packet's bytes (sized once, from the Data value's
// length prefix, and handed to the packet without a copy); any other text is gathered and parsed
// whole at the end. Either way the result
// and the errors are DatasetTextToPacket's, and nothing is returned before the text is complete.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataaccess/packet/dataset_text.h"

namespace tarko::packet {

class DatasetTextParser {
 public:
  // `textBytes`: the length of the whole text when known (0: not known); it bounds what the
  // length prefix may reserve.
  explicit DatasetTextParser(size_t textBytes = 0);

  // Throws PacketError as soon as the text can no longer be a dataset text of the fast form's
  // grammar (an error of the other form shows at Finish).
  void Feed(std::string_view piece);
  DatasetTextContent Finish();

 private:
  enum class State { Opening, Hex, Tail, Whole };
  void FeedHex(std::string_view piece);
  // Decodes pairs of hex digits straight into the packet's bytes, up to the first other
  // character or the prefix's end; returns where it stopped.
  const char* DecodePairs(const char* p, const char* end);
  void TakeByte(uint8_t byte);
  // Makes room for `count` more bytes of the packet.
  void Grow(size_t count);
  // The text as it came, up to blanks between the hex digits: for a tail the fast form does not
  // know, which DatasetTextToPacket then reads.
  std::string Rebuilt() const;

  size_t textBytes_;
  State state_ = State::Opening;
  std::string text_;              // the opening so far, the tail, or the whole text of another form
  std::array<char, 4> prefix_{};  // the Data value's length prefix
  size_t prefixBytes_ = 0;
  size_t packetBytes_ = 0;  // from the prefix, once read
  std::string bytes_;       // the packet: its first filled_ bytes are decoded
  size_t filled_ = 0;
  int high_ = -1;  // a pending high nibble
};

}  // namespace tarko::packet
