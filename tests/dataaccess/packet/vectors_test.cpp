#include <gtest/gtest.h>

#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/data_packet.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/value_convert.h"
#include "vectors.h"

namespace tarko::packet {
namespace {

using testing::HaveVectors;
using testing::VectorPacket;

const char* const kVectors[] = {"SampleData_DBList.cds",
                                "SampleData_GetStateList.cds",
                                "SampleData_GetTree2.cds",
                                "countries.hex",
                                "fmtbcd.hex",
                                "maux.hex",
                                "rest_uni.hex",
                                "upload.hex",
                                "vaccine2.hex",
                                "ww.hex"};

class VectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveVectors()) GTEST_SKIP() << "vectors folder not found";
  }
  static std::string Text(const DataPacket& p, size_t row, const char* field) {
    int f = p.fieldIndex(field);
    EXPECT_GE(f, 0) << field;
    return ValueToText(p.value(row, static_cast<size_t>(f)));
  }
};

TEST_F(VectorsTest, EveryVectorDecodesAndReencodesByteIdentical) {
  for (const char* name : kVectors) {
    SCOPED_TRACE(name);
    std::string bytes = VectorPacket(name);
    DataPacket p = DecodeDataPacket(bytes);
    EXPECT_EQ(EncodeDataPacket(p), bytes);
    // Every cell decodes without error.
    for (size_t r = 0; r < p.rowCount(); ++r)
      for (size_t f = 0; f < p.fieldCount(); ++f) (void)p.value(r, f);
  }
}

TEST_F(VectorsTest, EveryVectorRebuiltThroughRowWriterIsIdentical) {
  for (const char* name : kVectors) {
    SCOPED_TRACE(name);
    std::string bytes = VectorPacket(name);
    DataPacket p = DecodeDataPacket(bytes);
    DataPacket q;
    q.version = p.version;
    q.flags = p.flags;
    q.fields = p.fields;
    q.properties = p.properties;
    for (size_t r = 0; r < p.rowCount(); ++r) {
      RowWriter w = q.appendRow(p.rowStatus(r));
      for (size_t f = 0; f < p.fieldCount(); ++f) {
        switch (p.cellState(r, f)) {
          case CellState::Null:
            w.setNull();
            break;
          case CellState::Unchanged:
            w.setUnchanged();
            break;
          case CellState::Present:
            w.setRaw(p.rawValue(r, f));
            break;
        }
      }
      w.finish();
    }
    EXPECT_EQ(EncodeDataPacket(q), bytes);
  }
}

TEST_F(VectorsTest, WwHoldsDatesTimesKeysAndLocale) {
  DataPacket p = DecodeDataPacket(VectorPacket("ww.hex"));
  ASSERT_EQ(p.rowCount(), 4u);
  ASSERT_EQ(p.fieldCount(), 5u);
  EXPECT_EQ(p.fields[0].kind(), FieldKind::Timestamp);
  EXPECT_EQ(p.fields[3].kind(), FieldKind::Date);
  EXPECT_EQ(p.fields[4].kind(), FieldKind::Time);
  EXPECT_EQ(Text(p, 0, "Fld2"), "32");
  EXPECT_EQ(Text(p, 0, "Longint"), "232");
  EXPECT_EQ(PrimaryKeyFields(p), std::vector<size_t>{0});
  EXPECT_EQ(U32ArrayValues(*p.findProperty("DEFAULT_ORDER")), std::vector<uint32_t>{1});
  EXPECT_EQ(GetUInt(p.findProperty("LCID")->value), 0x409u);
  ASSERT_NE(p.fields[0].findProperty("PROVFLAGS"), nullptr);
  EXPECT_EQ(p.fields[0].findProperty("PROVFLAGS")->type, 0x8001);
  for (size_t r = 0; r < p.rowCount(); ++r)
    std::cout << Text(p, r, "DateTime") << " | " << Text(p, r, "Date") << " | "
              << Text(p, r, "Time") << "\n";
}

}  // namespace
}  // namespace tarko::packet
