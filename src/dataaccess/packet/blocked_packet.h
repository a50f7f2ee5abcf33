// BlockedPacket: a packet whose records are held in blocks of about a fixed size instead of one
// buffer, for a large result that is only written out again (a gateway answer). Growing one
// buffer copies everything read so far at each doubling and holds both copies meanwhile; blocks
// are filled once and never moved, so the rows cost their own size and one block of slack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/packet/data_packet.h"

namespace tarko::packet {

class BlockedPacket {
 public:
  // Fields, properties, version and flags of the packet; its own rows are never used.
  DataPacket shape;

  // Takes `block`'s finished records (its fields must be the shape's).
  void AppendBlock(DataPacket&& block);

  size_t rowCount() const { return rowCount_; }
  size_t rowBytes() const { return rowBytes_; }
  // The records back to back, block by block.
  std::vector<std::string_view> RowSpans() const;
  // EncodeDataPacketHead of the whole packet (header with the row count, fields, properties).
  std::string EncodeHead() const;

 private:
  std::vector<DataPacket> blocks_;
  size_t rowCount_ = 0;
  size_t rowBytes_ = 0;
};

// A whole packet held as one block.
BlockedPacket AsBlockedPacket(DataPacket&& packet);

}  // namespace tarko::packet
