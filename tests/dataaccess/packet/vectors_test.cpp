/*
 * Runs real packets from the vectors folder through the decoder and encoder. Two tests sweep the
 * whole list: one encodes the decoded packet again, the other first rebuilds it row by row through
 * RowWriter, and both demand the original bytes. The remaining tests open single packets and check
 * known cells, row statuses and metadata, which byte equality alone would not prove to be
 * understood correctly. The fixture skips them when the folder is not there.
 */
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

// Names are relative to the vectors folder, and the extension decides how VectorPacket reads them.
// Both sweep tests loop over this list, so a name added here gets both checks.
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
  // A skip raised in SetUp keeps the test body from running, so the bodies can open vectors
  // without checking for the folder again.
  void SetUp() override { TARKO_REQUIRE_VECTORS(); }
  // Looks the column up by name, so the checks below do not depend on field order, and compares
  // text, so one helper serves all field kinds.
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
    // Byte equality also covers what no field check reads, such as property order and padding
    // inside cells.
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
    // The header parts are copied before rows are added, since the cells appended below are laid
    // out by q.fields.
    q.version = p.version;
    q.flags = p.flags;
    q.fields = p.fields;
    q.properties = p.properties;
    for (size_t r = 0; r < p.rowCount(); ++r) {
      RowWriter w = q.appendRow(p.rowStatus(r));
      for (size_t f = 0; f < p.fieldCount(); ++f) {
        // Each field gets exactly one call, in field order, even when it has no data; leaving out
        // a null or unchanged cell would put later values in the wrong columns. Raw bytes are
        // passed on without conversion, so a difference in the result points at the row layout and
        // not at value formatting.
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
  // PrimaryKeyFields gives indexes into fields, counted from zero.
  EXPECT_EQ(PrimaryKeyFields(p), std::vector<size_t>{0});
  EXPECT_EQ(U32ArrayValues(*p.findProperty("DEFAULT_ORDER")), std::vector<uint32_t>{1});
  EXPECT_EQ(GetUInt(p.findProperty("LCID")->value), 0x409u);
  // ASSERT stops the test here if the property is absent, so the next line does not dereference a
  // null pointer.
  ASSERT_NE(p.fields[0].findProperty("PROVFLAGS"), nullptr);
  EXPECT_EQ(p.fields[0].findProperty("PROVFLAGS")->type, 0x8001);
  // The text has no fraction when the milliseconds are zero; the upload packet below shows one,
  // ".984".
  EXPECT_EQ(Text(p, 0, "DateTime"), "1991-01-01 21:03:02");
  EXPECT_EQ(Text(p, 0, "Date"), "1998-02-09");
  EXPECT_EQ(Text(p, 0, "Time"), "02:33:00");
  EXPECT_EQ(p.cellState(2, 4), CellState::Null);
}

TEST_F(VectorsTest, CountriesHoldsMemosAndAModify) {
  DataPacket p = DecodeDataPacket(VectorPacket("countries.hex"));
  ASSERT_EQ(p.rowCount(), 19u);
  EXPECT_EQ(Text(p, 0, "Name"), "Argentina");
  EXPECT_EQ(Text(p, 0, "Capital"), "Buenos Aires");
  EXPECT_EQ(Text(p, 0, "Text"), "This is memo 1");
  EXPECT_EQ(Text(p, 5, "Population"), "33000000");
  EXPECT_EQ(p.rowStatus(0), kRecOriginal | kRecInserted);
  EXPECT_EQ(p.rowStatus(18), kRecInserted | kRecModified);
  EXPECT_EQ(Text(p, 18, "Text").substr(0, 19), "This is memo line 1");
  // The log holds three numbers per entry, so 57 values are 19 entries, as many as there are rows.
  // The last entry, {19, 1, 8}, counts rows from one: its 19 is row index 18, the modified row
  // checked above, and its 1 is row index 0.
  std::vector<uint32_t> log = U32ArrayValues(*p.findProperty("CHANGE_LOG"));
  ASSERT_EQ(log.size(), 57u);
  EXPECT_EQ((std::vector<uint32_t>(log.end() - 3, log.end())), (std::vector<uint32_t>{19, 1, 8}));
}

TEST_F(VectorsTest, VaccineHoldsChainedModifiesAndNulls) {
  DataPacket p = DecodeDataPacket(VectorPacket("vaccine2.hex"));
  ASSERT_EQ(p.rowCount(), 10u);
  // The statuses are bit sets: 0x0D is 5 with 8 added, and 0x0C is 0x0D without the lowest bit.
  // The exact values are compared so that a lost or extra bit shows up.
  const uint8_t statuses[] = {5, 5, 5, 5, 0x0D, 0x0D, 0x0C, 0x0C, 0x0C, 0x0C};
  for (size_t r = 0; r < 10; ++r) EXPECT_EQ(p.rowStatus(r), statuses[r]) << r;
  EXPECT_EQ(p.cellState(0, 4), CellState::Null);
  EXPECT_EQ(p.cellState(3, 2), CellState::Null);
  EXPECT_EQ(Text(p, 0, "LAT"), "-18.55");
  EXPECT_EQ(Text(p, 9, "PERCPOPVACINADAS"), "1.99");
}

TEST_F(VectorsTest, UnicodeTimestampAndBcdMetadata) {
  DataPacket uni = DecodeDataPacket(VectorPacket("rest_uni.hex"));
  ASSERT_EQ(uni.rowCount(), 1u);
  EXPECT_EQ(uni.fields[0].kind(), FieldKind::Unicode);
  // The literal is split because "\02" in one piece would be read as a single octal escape. The
  // length 4 is passed because the text holds NUL bytes, at which a plain C string would end.
  EXPECT_EQ(Text(uni, 0, "id"), std::string("9\0"
                                            "2\0",
                                            4));  // UTF-16LE "92"
  EXPECT_EQ(uni.cellState(0, 6), CellState::Null);

  DataPacket up = DecodeDataPacket(VectorPacket("upload.hex"));
  EXPECT_EQ(Text(up, 0, "id"), "15738");
  EXPECT_EQ(Text(up, 0, "name"), "test05.3.cutlist");
  EXPECT_EQ(Text(up, 0, "DateTime"), "2006-10-06 19:44:27.984");
  EXPECT_EQ(up.fields[1].size, 2);  // WIDTH 255 takes a 2-byte length

  DataPacket bcd = DecodeDataPacket(VectorPacket("fmtbcd.hex"));
  const FieldDesc& valor = bcd.fields[3];
  EXPECT_EQ(valor.kind(), FieldKind::FmtBcd);
  // Two leading bytes plus 18 digits at two per byte make 2 + 9 = 11.
  EXPECT_EQ(valor.size, 11);
  EXPECT_EQ(GetUInt(valor.findProperty("WIDTH")->value), 18u);
  EXPECT_EQ(GetUInt(valor.findProperty("DECIMALS")->value), 6u);
  // The builder must agree with a real packet: the same cell size, and two properties to match
  // WIDTH and DECIMALS.
  EXPECT_EQ(MakeFmtBcdField("VALOR", 18, 6).properties.size(), 2u);
  EXPECT_EQ(MakeFmtBcdField("VALOR", 18, 6).size, valor.size);

  DataPacket maux = DecodeDataPacket(VectorPacket("maux.hex"));
  // A packet without rows still carries its field definitions.
  EXPECT_EQ(maux.rowCount(), 0u);
  EXPECT_EQ(maux.fieldCount(), 2u);
}

TEST_F(VectorsTest, SampleDataBlobsAutoincAndNulls) {
  DataPacket states = DecodeDataPacket(VectorPacket("SampleData_GetStateList.cds"));
  ASSERT_EQ(states.rowCount(), 20u);
  // The stored property value includes its closing NUL, so the expected string is built with
  // length 8 for a seven-letter word.
  EXPECT_EQ(std::string(states.fields[0].findProperty("SUBTYPE")->value),
            std::string("Autoinc\0", 8));
  EXPECT_EQ(Text(states, 0, "_ID"), "29");
  std::string icon = Text(states, 0, "_ICON");
  EXPECT_EQ(icon.size(), 578u);
  // "BM" is the signature that opens a Windows bitmap file, so the blob starts at its real first
  // byte with no length prefix left in front.
  EXPECT_EQ(icon.substr(0, 2), "BM");
  EXPECT_NE(icon.find('\0'), std::string::npos);  // NUL bytes kept

  DataPacket tree = DecodeDataPacket(VectorPacket("SampleData_GetTree2.cds"));
  ASSERT_EQ(tree.rowCount(), 24u);
  EXPECT_EQ(Text(tree, 0, "_ID_LINK"), "23956");
  // The same column is present in one row and null in the next, which checks that cell states are
  // tracked per row.
  EXPECT_EQ(tree.cellState(0, 8), CellState::Present);
  EXPECT_EQ(tree.cellState(1, 8), CellState::Null);

  DataPacket db = DecodeDataPacket(VectorPacket("SampleData_DBList.cds"));
  EXPECT_EQ(Text(db, 0, "_DataBase"), "\xC4\xE5\xEC\xEE");  // cp1251 bytes kept as they are
  EXPECT_EQ(Text(db, 1, "_AccessMethod"), "2");
}

}  // namespace
}  // namespace tarko::packet
