// The dataset text written in pieces is the text written whole, for any piece size.
#include "dataaccess/packet/dataset_text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dataaccess/packet/dataset_text.h"
#include "random_packet.h"

namespace tarko::packet {
namespace {

// Nothing empties the string between calls, so it ends up as the whole text only because Next
// appends to it. The size the stream reports must match the bytes it really gave.
std::string Streamed(const DataPacket& p, size_t pieceBytes) {
  DatasetTextStream stream(p);
  std::string out;
  while (stream.Next(out, pieceBytes)) {
  }
  EXPECT_EQ(out.size(), stream.size());
  return out;
}

TEST(DatasetTextStreamTest, PiecesJoinToTheWholeText) {
  testing::RandomValues rnd(424242);
  // Row counts put the packet's end at many offsets within a 32-byte hex line.
  for (size_t rows : {0u, 1u, 2u, 7u, 31u, 150u}) {
    const DataPacket p = rnd.packet(rows);
    const std::string whole = PacketToDatasetText(p);
    // A full Data line takes 70 bytes: 4 spaces, 64 digits and a line break. Pieces of 70 thus
    // keep step with the lines, while the other sizes drift across them.
    for (size_t piece : {1u, 70u, 1000u, 4096u, 1u << 20}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, pieces of " + std::to_string(piece));
      ASSERT_EQ(Streamed(p, piece), whole);
    }
  }
}

// The packet's records split into blocks of `perBlock` rows.
BlockedPacket InBlocks(const DataPacket& p, size_t perBlock) {
  // Version, flags, fields and properties go into the shape once; a block repeats just the fields,
  // next to its own rows.
  BlockedPacket out;
  out.shape.version = p.version;
  out.shape.flags = p.flags;
  out.shape.fields = p.fields;
  out.shape.properties = p.properties;
  // A packet without rows gets no block at all, so the shape alone has to give the full text.
  for (size_t first = 0; first < p.rowCount(); first += perBlock) {
    DataPacket block;
    block.fields = p.fields;
    // The minimum cuts the last block short: 5 rows at 3 per block give rows 0 to 2, then rows 3
    // and 4.
    for (size_t r = first; r < std::min(p.rowCount(), first + perBlock); ++r)
      block.appendRawRecord(p.rawRecord(r));
    out.AppendBlock(std::move(block));
  }
  return out;
}

TEST(DatasetTextStreamTest, BlockedRowsWriteTheWholeText) {
  testing::RandomValues rnd(77);
  for (size_t rows : {0u, 1u, 5u, 64u}) {
    const DataPacket p = rnd.packet(rows);
    const std::string whole = PacketToDatasetText(p);
    // 1000 is more than the largest row count here, so that case puts the rows into a single
    // block.
    for (size_t perBlock : {1u, 3u, 1000u}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(perBlock) + " per block");
      const BlockedPacket blocked = InBlocks(p, perBlock);
      EXPECT_EQ(blocked.rowCount(), p.rowCount());
      EXPECT_EQ(blocked.rowBytes(), p.rowBytes());
      EXPECT_EQ(blocked.EncodeHead(), EncodeDataPacketHead(p));
      EXPECT_EQ(BlockedPacketToDatasetText(blocked), whole);
      DatasetTextStream stream(blocked);
      std::string pieces;
      while (stream.Next(pieces, 70)) {
      }
      ASSERT_EQ(pieces, whole);
    }
  }
  const DataPacket whole = rnd.packet(9);
  // The copy is given away by the move, so the original stays intact for the expected text.
  DataPacket copy = whole;
  EXPECT_EQ(BlockedPacketToDatasetText(AsBlockedPacket(std::move(copy))),
            PacketToDatasetText(whole));
}

TEST(DatasetTextStreamTest, PacketWithoutFieldsOrRows) {
  const DataPacket empty;
  EXPECT_EQ(Streamed(empty, 100), PacketToDatasetText(empty));
  EXPECT_EQ(DatasetTextToPacket(Streamed(empty, 100)).packet.fieldCount(), 0u);
}

}  // namespace
}  // namespace tarko::packet
