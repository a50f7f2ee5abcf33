// The dataset text written in pieces is the text written whole, for any piece size.
#include "dataaccess/packet/dataset_text_stream.h"

#include <gtest/gtest.h>

#include "dataaccess/packet/dataset_text.h"
#include "random_packet.h"

namespace tarko::packet {
namespace {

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
    for (size_t piece : {1u, 70u, 1000u, 4096u, 1u << 20}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, pieces of " + std::to_string(piece));
      ASSERT_EQ(Streamed(p, piece), whole);
    }
  }
}

TEST(DatasetTextStreamTest, PacketWithoutFieldsOrRows) {
  const DataPacket empty;
  EXPECT_EQ(Streamed(empty, 100), PacketToDatasetText(empty));
  EXPECT_EQ(DatasetTextToPacket(Streamed(empty, 100)).packet.fieldCount(), 0u);
}

}  // namespace
}  // namespace tarko::packet
