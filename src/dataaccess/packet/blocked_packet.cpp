/*
 * Collects finished record blocks and writes the packet head for them, so the rows need not be
 * joined first. AppendBlock keeps the totals in step with the blocks, EncodeHead puts the record
 * total into the header, and RowSpans gives the row bytes.
 */
#include "dataaccess/packet/blocked_packet.h"

#include <cstdint>

#include "dataaccess/packet/byte_io.h"

namespace tarko::packet {
namespace {

// Where the header states the record count: after the magic, version, header size (4 bytes
// each) and the field count (2 bytes); little-endian.
constexpr size_t kRowCountAt = 14;

}  // namespace

void BlockedPacket::AppendBlock(DataPacket&& block) {
  if (block.rowCount() == 0) return;
  // The totals are read before the move, which may empty the block.
  rowCount_ += block.rowCount();
  rowBytes_ += block.rowBytes();
  blocks_.push_back(std::move(block));
}

std::vector<std::string_view> BlockedPacket::RowSpans() const {
  std::vector<std::string_view> spans;
  spans.reserve(blocks_.size());
  for (const DataPacket& b : blocks_) spans.push_back(b.encodedRows());
  return spans;
}

std::string BlockedPacket::EncodeHead() const {
  if (rowCount_ > UINT32_MAX) throw PacketError("too many records for a data packet");
  if (shape.rowCount() != 0) throw PacketError("Blocked packet: the shape holds rows");
  std::string head = EncodeDataPacketHead(shape);
  std::string count;
  PutU32(count, static_cast<uint32_t>(rowCount_));
  // The shape has no rows, so its head states none; four bytes replace four, and nothing after
  // them shifts.
  head.replace(kRowCountAt, count.size(), count);
  return head;
}

BlockedPacket AsBlockedPacket(DataPacket&& packet) {
  BlockedPacket out;
  out.shape.version = packet.version;
  out.shape.flags = packet.flags;
  out.shape.fields = packet.fields;
  out.shape.properties = packet.properties;
  out.AppendBlock(std::move(packet));
  return out;
}

}  // namespace tarko::packet
