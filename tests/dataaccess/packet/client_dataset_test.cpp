/*
 * Exercises the in-memory dataset through its editing cycle: position, edit or append, set fields,
 * post or cancel, then read the delta. The main test replays random edits and checks that applying
 * the delta to the starting rows gives the dataset's current rows. The others fix the record forms
 * of a delta, navigation and lookup, failed posts, copying between datasets, and loading from
 * packets and text. Most start from PatientPacket, whose computed values the expectations repeat.
 */
#include "dataaccess/packet/client_dataset.h"

#include <gtest/gtest.h>

#include <random>

#include "dataaccess/packet/calendar.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/field_builders.h"
#include "vectors.h"

namespace tarko::packet {
namespace {

using Rows = std::vector<std::vector<Value>>;

// Values follow from the row index, and later tests depend on them. Row 3, for example, has hn
// 1003, weight 43.50, birth 1980-04-01 and a NULL note, because 3 is divisible by 3.
DataPacket PatientPacket(size_t rows) {
  DataPacket p;
  p.fields = {MakeIntField("hn", 4), MakeStringField("fname", 40), MakeFmtBcdField("weight", 6, 2),
              MakeDateField("birth"), MakeStringField("note", 300)};
  // The required flag is what makes posting an appended row without hn fail.
  p.fields[0].attributes = kAttrRequired;
  SetPrimaryKey(p, {0});
  for (size_t r = 0; r < rows; ++r) {
    RowWriter w = p.appendRow();
    w.set(int64_t(1000 + r));
    w.set(std::string("\xCA\xC1\xAA\xD2\xC2 ") + std::to_string(r));  // Thai name bytes
    w.set(Decimal{std::to_string(40 + r) + ".50"});
    // The remainder keeps the month within 1 to 12 for any number of rows.
    w.set(MakeDate(1980, 1 + static_cast<int>(r % 12), 1));
    if (r % 3 == 0)
      w.setNull();
    else
      w.set(std::string("note ") + std::to_string(r));
    w.finish();
  }
  return p;
}

Rows RowsOf(const DataPacket& p) {
  Rows rows;
  for (size_t r = 0; r < p.rowCount(); ++r) {
    rows.emplace_back();
    for (size_t f = 0; f < p.fieldCount(); ++f) rows.back().push_back(p.value(r, f));
  }
  return rows;
}

// What the gateway does with a delta, reduced to the bone: rows are found by all their original
// values.
Rows ApplyDelta(Rows rows, const DataPacket& delta) {
  // Comparing whole rows also proves that the delta carries the true original values, not just the
  // key. Since hn is unique and the random edits never touch it, at most one row can match.
  auto find = [&](size_t rec) {
    std::vector<Value> original;
    for (size_t f = 0; f < delta.fieldCount(); ++f) original.push_back(delta.value(rec, f));
    auto it = std::find(rows.begin(), rows.end(), original);
    EXPECT_NE(it, rows.end()) << "delta record " << rec << " matches no row";
    return it;
  };
  for (const DeltaChange& c : ReadDeltaChanges(delta)) {
    switch (c.kind) {
      case DeltaChange::Kind::Insert:
        rows.emplace_back();
        for (size_t f = 0; f < delta.fieldCount(); ++f)
          rows.back().push_back(delta.value(c.originalRow, f));
        break;
      case DeltaChange::Kind::Delete:
        rows.erase(find(c.originalRow));
        break;
      case DeltaChange::Kind::Modify: {
        // Cells marked unchanged keep the row's value. A NULL cell is a real change and overwrites
        // it, which is why the state is tested and not the value.
        auto it = find(c.originalRow);
        for (size_t f = 0; f < delta.fieldCount(); ++f)
          if (delta.cellState(c.changedRow, f) != CellState::Unchanged)
            (*it)[f] = delta.value(c.changedRow, f);
        break;
      }
    }
  }
  return rows;
}

TEST(ClientDataSetTest, RandomEditsAppendsAndDeletesGiveADeltaThatRebuildsTheRows) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated; the trace
  // names the round.
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    DataPacket original = PatientPacket(12);
    ClientDataSet ds(original);
    // Appended rows start at 5000, clear of the loaded 1000 to 1011, so hn stays unique within a
    // round.
    int nextHn = 5000;
    for (int op = 0; op < 25; ++op) {
      switch (rng() % 5) {
        case 0:
        case 1: {  // edit one or two fields of a random row, sometimes back to what it was
          // Deletes can empty the dataset, and then there is no row to choose. Record numbers
          // start at 1, hence the 1 added to the remainder.
          if (ds.recordCount() == 0) break;
          ds.setRecNo(1 + rng() % ds.recordCount());
          ds.edit();
          // Drawing from just NULL, n0, n1 and n2 makes repeated edits of a row likely to meet the
          // same value again, including a NULL note returning to NULL.
          ds.fieldByName("note").setValue(
              rng() % 2 ? Value{} : Value{std::string("n") + std::to_string(rng() % 3)});
          if (rng() % 2) ds.fieldByName("WEIGHT").setValue(std::string("12.25"));
          ds.post();
          break;
        }
        case 2: {
          ds.append();
          ds.fieldByName("hn").setValue(int64_t(nextHn++));
          // The quote and the line break must survive the trip through the text form.
          ds.fieldByName("fname").setValue(std::string("new'name\r\n"));
          ds.fieldByName("birth").setValue(std::string("2001-02-03"));
          ds.post();
          break;
        }
        case 3: {
          if (ds.recordCount() == 0) break;
          ds.setRecNo(1 + rng() % ds.recordCount());
          ds.remove();
          break;
        }
        default: {  // an edit that is cancelled
          if (ds.recordCount() == 0) break;
          // This edits whichever row the previous step left current. The cancelled name must show
          // up neither in the rows nor in the delta.
          ds.edit();
          ds.fieldByName("fname").setValue(std::string("cancelled"));
          ds.cancel();
        }
      }
    }
    DataPacket delta = ds.delta();
    EXPECT_TRUE(delta.isDelta());
    // The delta travels as a dataset text, compressed, like on the wire.
    DataPacket received = DatasetTextToPacket(DecompressPacketString(
                                                  CompressPacketString(PacketToDatasetText(delta))))
                              .packet;
    // Rows are compared in order, so an append or delete at the wrong place fails as well.
    EXPECT_EQ(ApplyDelta(RowsOf(original), received), RowsOf(ds.data()));

    // Merging makes the current rows the new baseline, so nothing is left to report.
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0u);
    EXPECT_EQ(ds.delta().rowCount(), 0u);
  }
}

TEST(ClientDataSetTest, DeltaRecordsTakeTheDocumentedForms) {
  ClientDataSet ds(PatientPacket(3));
  ds.first();
  ds.edit();
  ds.fieldByName("note").clear();  // row 0 note was already NULL: no change
  ds.post();
  EXPECT_EQ(ds.changeCount(), 0u);  // a post that changes nothing adds no change

  ds.next();  // row 1
  ds.edit();
  ds.fieldByName("note").clear();
  ds.fieldByName("fname").setValue(std::string("x"));
  ds.post();
  ds.next();  // row 2
  ds.remove();
  ds.append();
  ds.fieldByName("hn").setValue(std::string("77"));  // converted to the integer field
  ds.post();
  // One modify, one delete and one insert make three changes, yet the delta holds four records
  // because a modify takes two.
  EXPECT_EQ(ds.changeCount(), 3u);

  DataPacket d = ds.delta();
  ASSERT_EQ(d.rowCount(), 4u);
  EXPECT_EQ(d.rowStatus(0), kRecOriginal);
  EXPECT_EQ(d.rowStatus(1), kRecModified);
  EXPECT_EQ(d.cellState(1, 0), CellState::Unchanged);
  EXPECT_EQ(d.cellState(1, 1), CellState::Present);
  // The cleared note must be marked NULL, distinct from the unchanged hn, or the receiver could
  // not tell "set to NULL" from "leave alone".
  EXPECT_EQ(d.cellState(1, 4), CellState::Null);
  EXPECT_EQ(d.rowStatus(2), kRecDeleted);
  EXPECT_EQ(d.value(2, 0), Value{int64_t{1002}});
  EXPECT_EQ(d.rowStatus(3), kRecInserted);
  EXPECT_EQ(d.value(3, 0), Value{int64_t{77}});
  // The key definition travels with the delta.
  EXPECT_EQ(PrimaryKeyFields(d), std::vector<size_t>{0});
}

TEST(ClientDataSetTest, WalkLocateAndFieldLookup) {
  ClientDataSet ds(PatientPacket(5));
  std::vector<std::string> seen;
  // Field names are matched without regard to case: the field is declared as hn.
  for (ds.first(); !ds.eof(); ds.next()) seen.push_back(ds.fieldByName("HN").asString());
  EXPECT_EQ(seen, (std::vector<std::string>{"1000", "1001", "1002", "1003", "1004"}));
  ds.setIndexFieldName("hn");
  ASSERT_TRUE(ds.locate("1003"));
  EXPECT_EQ(ds.recNo(), 4u);
  // A failed search leaves the current record where it was.
  EXPECT_FALSE(ds.locate("9999"));
  EXPECT_EQ(ds.recNo(), 4u);
  EXPECT_EQ(ds.fieldByName("weight").asString(), "43.50");
  EXPECT_EQ(ds.fieldByName("birth").asString(), "1980-04-01");
  EXPECT_THROW(ds.fieldByName("nope"), DataSetError);
  ds.last();
  EXPECT_EQ(ds.recNo(), 5u);
  // The index follows appends.
  ds.append();
  ds.fieldByName("hn").setValue(int64_t{42});
  ds.post();
  EXPECT_TRUE(ds.locate("42"));
}

TEST(ClientDataSetTest, FailedPostsAndBadValuesLeaveTheRowsAlone) {
  ClientDataSet ds(PatientPacket(2));
  ds.append();
  // The refused post leaves the new row pending, and cancel is what drops it.
  EXPECT_THROW(ds.post(), DataSetError);  // hn is required
  ds.cancel();
  EXPECT_EQ(ds.recordCount(), 2u);
  ds.edit();
  EXPECT_THROW(ds.fieldByName("hn").setValue(std::string("abc")), PacketError);
  // Seven digits don't fit a field declared with a precision of six.
  EXPECT_THROW(ds.fieldByName("weight").setValue(std::string("123456.1")), PacketError);
  // 2 to the power 40 is beyond a four-byte integer.
  EXPECT_THROW(ds.fieldByName("hn").setValue(int64_t{1} << 40), PacketError);
  // All three assignments threw before altering a field, so this post has nothing to record.
  ds.post();
  EXPECT_EQ(ds.changeCount(), 0u);
}

TEST(CopyRecordFieldsTest, CopiesByNameAndSwallowsFieldErrors) {
  DataPacket local;
  // The source differs on purpose: another field order and case, hn as text, and a field the
  // destination lacks.
  local.fields = {MakeStringField("FNAME", 40), MakeStringField("hn", 10),
                  MakeStringField("only_local", 5), MakeStringField("weight", 10)};
  RowWriter w = local.appendRow();
  w.set(std::string("abc"));
  w.set(std::string("1001"));
  w.set(std::string("zz"));
  w.set(std::string("heavy"));  // not a number: that field stays as it was
  w.finish();
  ClientDataSet src(local);
  ClientDataSet dst(PatientPacket(3));
  dst.setRecNo(2);

  // The inner try checks the message and rethrows, so that the outer check can still see the
  // exception type.
  EXPECT_THROW(
      {
        try {
          CopyRecordFields(src, dst, true);
        } catch (const DataSetError& e) {
          EXPECT_STREQ(e.what(), "SNotEditing");
          throw;
        }
      },
      DataSetError);
  EXPECT_EQ(dst.changeCount(), 0u);

  dst.edit();
  // The current row has hn 1001 and weight 41.50. The text "1001" converts to the same hn and
  // "heavy" is refused, so of these fields only fname takes a new value.
  CopyRecordFields(src, dst, true);
  dst.post();
  EXPECT_EQ(dst.fieldByName("fname").asString(), "abc");
  EXPECT_EQ(dst.fieldByName("hn").value(), Value{int64_t{1001}});
  EXPECT_EQ(dst.fieldByName("weight").asString(), "41.50");
  EXPECT_EQ(dst.changeCount(), 1u);

  // By position: destination field i takes source field i.
  dst.edit();
  // The same source now lands on other fields, because positions rather than names decide.
  CopyRecordFields(src, dst, false);
  EXPECT_EQ(dst.field(0).value(), Value{int64_t{1001}});  // "abc" does not fit hn
  EXPECT_EQ(dst.field(1).asString(), "1001");             // fname <- hn
  EXPECT_EQ(dst.field(2).asString(), "41.50");            // "zz" does not fit weight
  dst.cancel();
}

TEST(ClientDataSetTest, LoadingAnUnmergedPacketShowsItsCurrentRows) {
  TARKO_REQUIRE_VECTORS();
  ClientDataSet vaccine(DecodeDataPacket(testing::VectorPacket("vaccine2.hex")));
  std::vector<std::string> got;
  for (vaccine.first(); !vaccine.eof(); vaccine.next())
    got.push_back(vaccine.fieldByName("UF").asString() + " " +
                  vaccine.fieldByName("PERCPOPVACINADAS").asString());
  // The rows come from a packet that still holds its change log, and walking it must give each row
  // in its latest state.
  EXPECT_EQ(got, (std::vector<std::string>{"MG 1.43", "SP 1.96", "RJ 1.54", "ES 1.99"}));

  ClientDataSet countries(DecodeDataPacket(testing::VectorPacket("countries.hex")));
  EXPECT_EQ(countries.recordCount(), 18u);
  countries.first();
  EXPECT_EQ(countries.fieldByName("Name").asString(), "Argentina");
  EXPECT_EQ(countries.fieldByName("Text").asString().substr(0, 19), "This is memo line 1");
}

TEST(ClientDataSetTest, TextFormKeepsTheLoadedPacketAndCommandText) {
  DataPacket p = PatientPacket(4);
  ClientDataSet ds(p);
  ds.commandText = "select * from patient where fname = '\xCA\xC1'";
  std::string text = ClientDataSetToText(ds);
  ClientDataSet back;
  TextToClientDataSet(text, back);
  EXPECT_EQ(back.commandText, ds.commandText);
  // Comparing the encoded bytes covers field definitions and properties as well as cell values.
  EXPECT_EQ(EncodeDataPacket(back.data()), EncodeDataPacket(p));
}

}  // namespace
}  // namespace tarko::packet
