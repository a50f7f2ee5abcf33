/*
 * Feeds damaged or incomplete packets to the codec and requires a PacketError each time, never a
 * silent result. A small valid packet is cut short at each length or altered in one place, and the
 * message must name the damaged part. The last two tests cover the writing side, where a
 * half-written row blocks encoding, and deltas whose records don't form valid changes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dataaccess/packet/byte_io.h"
#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/field_builders.h"
#include "vectors.h"

namespace tarko::packet {
namespace {

// A small packet with a fixed and a varying field, two rows.
std::string Sample() {
  DataPacket p;
  p.fields = {MakeIntField("id", 4), MakeStringField("name", 20)};
  for (int i = 0; i < 2; ++i) {
    RowWriter w = p.appendRow();
    w.set(int64_t{i});
    w.set(std::string("abc"));
    w.finish();
  }
  return EncodeDataPacket(p);
}

// The lengths run from zero to one byte short of the whole, so empty input is covered too.
TEST(CorruptPacketTest, EveryTruncationIsAPacketError) {
  std::vector<std::string> inputs = {Sample()};
  // The larger sample packets are optional; without them the built-in one still runs.
  if (testing::UseVectorsIfThere()) {
    inputs.push_back(testing::VectorPacket("ww.hex"));
    inputs.push_back(testing::VectorPacket("countries.hex"));
  }
  for (const auto& bytes : inputs)
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_THROW(DecodeDataPacket(std::string_view(bytes).substr(0, n)), PacketError) << n;
}

TEST(CorruptPacketTest, DamagedPartsAreNamed) {
  const std::string good = Sample();
  // Offsets in Sample(): header 0-23; field "id" at 24 (name 24-26, size 27, type 29, attrs 31,
  // props 33); field "name" at 35; packet property count after it; records follow.
  size_t records = static_cast<size_t>(GetUInt(std::string_view(good).substr(22, 2)));
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  };
  // A record starts with a status byte and a byte of cell states, then the four-byte id, so the
  // length of the name sits at records + 6; 100 exceeds both the field's 20 and the data. Setting
  // the state byte to 3 gives the first cell the bit pair 11. Changing byte 17 makes the record
  // count exceed two billion, which must be refused as a count and not as truncated data.
  const Case cases[] = {
      {"signature", [](std::string& b) { b[0] = 'X'; }, "signature"},
      {"header size", [](std::string& b) { b[8] = 25; }, "header size"},
      {"record count", [](std::string& b) { b[14] = 9; }, "truncated"},
      {"huge record count", [](std::string& b) { b[17] = '\x7F'; }, "record count"},
      {"first record offset", [](std::string& b) { b[22] = static_cast<char>(b[22] + 1); },
       "first record offset"},
      {"field type", [](std::string& b) { b[29] = 12; }, "not supported"},
      {"integer size", [](std::string& b) { b[27] = 3; }, "integer size"},
      {"string length", [records](std::string& b) { b[records + 1 + 1 + 4] = 100; }, "longer"},
      {"cell state 11", [records](std::string& b) { b[records + 1] = 3; }, "cell state"},
      {"trailing bytes", [](std::string& b) { b += "zz"; }, "after the last record"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so the changes don't add up.
    std::string bytes = good;
    c.damage(bytes);
    // Decoding a view and decoding a buffer it takes over refuse alike.
    for (bool takeOver : {false, true}) {
      try {
        if (takeOver) {
          DecodeDataPacket(std::string(bytes));
        } else {
          DecodeDataPacket(std::string_view(bytes));
        }
        ADD_FAILURE() << c.what << ": no error";
      } catch (const PacketError& e) {
        // Matching a fragment of the message proves that the intended check refused the packet,
        // not some other one.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.what << ": " << e.what();
      }
    }
  }
}

TEST(CorruptPacketTest, AnUnfinishedRowIsNeverEncoded) {
  DataPacket p;
  p.fields = {MakeIntField("id", 1), MakeStringField("name", 10)};
  RowWriter w = p.appendRow();
  w.set(int64_t{1});
  // One of two cells is written. Until the row is finished or discarded, the packet can neither be
  // encoded nor take another row.
  EXPECT_THROW(EncodeDataPacket(p), PacketError);
  EXPECT_THROW(p.appendRow(), PacketError);
  w.discard();
  EXPECT_EQ(p.rowCount(), 0u);
  RowWriter v = p.appendRow();
  // The failed set doesn't use up the cell, so the next call still fills id.
  EXPECT_THROW(v.set(int64_t{300}), PacketError);  // does not fit 1 byte; nothing written
  v.set(int64_t{3});
  v.set(std::string("x"));
  v.finish();
  EXPECT_EQ(DecodeDataPacket(EncodeDataPacket(p)).value(0, 0), Value{int64_t{3}});
}

TEST(CorruptPacketTest, MalformedDeltasAreErrors) {
  DataPacket p;
  p.fields = {MakeIntField("id", 4)};
  MarkDelta(p);
  RowWriter a = p.appendRow(kRecOriginal);
  a.set(int64_t{1});
  a.finish();
  EXPECT_THROW(ReadDeltaChanges(p), PacketError);  // original without its modified row
  RowWriter b = p.appendRow(kRecModified);
  b.setUnchanged();
  b.finish();
  // The original and its modified record together count as one change.
  EXPECT_EQ(ReadDeltaChanges(p).size(), 1u);
  RowWriter c = p.appendRow(kRecUnmodified);
  c.set(int64_t{2});
  c.finish();
  // One record of the wrong kind fails the whole read, even though the pair before it is valid.
  EXPECT_THROW(ReadDeltaChanges(p), PacketError);  // not a change
}

}  // namespace
}  // namespace tarko::packet
