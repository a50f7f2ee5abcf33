// Random packets of every field kind through every conversion the transports chain.
#include <gtest/gtest.h>

#include "dataaccess/packet/dataset_text.h"
#include "random_packet.h"

namespace tarko::packet {
namespace {

TEST(PacketRoundTripTest, RandomPacketsSurviveTextAndCompression) {
  testing::RandomValues rnd(20240611);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    DataPacket p = rnd.packet(rnd.below(30));
    std::string bytes = EncodeDataPacket(p);
    ASSERT_EQ(EncodeDataPacket(DecodeDataPacket(bytes)), bytes);

    // Every third command may reach 400 bytes, well past the 64 characters at which the writer
    // starts a new piece.
    std::string command = rnd.bytes(i % 3 == 0 ? 400 : 70);
    std::string text = PacketToDatasetText(p, command);
    std::string unpacked = DecompressPacketString(CompressPacketString(text));
    ASSERT_EQ(unpacked, text);
    DatasetTextContent back = DatasetTextToPacket(unpacked);
    EXPECT_EQ(EncodeDataPacket(back.packet), bytes);
    EXPECT_EQ(back.commandText, command);
  }
}

TEST(PacketRoundTripTest, WrittenValuesReadBackEqual) {
  testing::RandomValues rnd(7);
  // Both generators start from the same seed, and this one must make the same draws as packet()
  // did, or every later comparison is off.
  testing::RandomValues same(7);
  DataPacket p = rnd.packet(200);
  DataPacket q = DecodeDataPacket(EncodeDataPacket(p));
  // Replay the generator to know what was written.
  for (size_t r = 0; r < q.rowCount(); ++r) {
    // The status is taken from the decoded packet, but its draw still has to be used up below,
    // with the same bound of 5 as the status table.
    uint8_t status = q.rowStatus(r);
    (void)same.below(5);
    for (size_t f = 0; f < q.fieldCount(); ++f) {
      size_t pick = same.below(10);
      // A pick of 1 means unchanged in modified rows alone; in other rows a value was written, so
      // it falls through to the comparison, which also uses up that value's draws.
      if (pick == 0) {
        EXPECT_EQ(q.cellState(r, f), CellState::Null);
      } else if (pick == 1 && status == kRecModified) {
        EXPECT_EQ(q.cellState(r, f), CellState::Unchanged);
      } else {
        Value v = same.valueFor(q.fields[f]);
        Value got = q.value(r, f);
        EXPECT_EQ(got, v) << "row " << r << " field " << q.fields[f].name;
      }
    }
  }
}

}  // namespace
}  // namespace tarko::packet
