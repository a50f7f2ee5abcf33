/*
 * Applies deltas of inserts, edits and deletes to real tables and compares the tables afterwards.
 * DeltaBuilder assembles the changes and DeltaApplier sends them over conn_, while the separate
 * session raw_ prepares the tables and reads them back, so the check does not rely on the
 * connection under test. Apply returns the number of changes it could not apply, and 0 means that
 * all went in.
 */
#include "dataaccess/mysql/delta_applier.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "dataaccess/mysql/delta_builder.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_test_env.h"

namespace tarko::dataaccess {
namespace {

using packet::MakeIntField;
using packet::MakeStringField;
using packet::Value;
using testing::DeltaBuilder;
using testing::RawSession;
using Location = DeltaApplyOptions::RowLocation;

// The int64_t parameter settles which type the Value holds, where a bare int literal could suit
// several.
Value I(int64_t v) {
  return v;
}
Value S(const char* v) {
  return std::string(v);
}

class DeltaApplierIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    db_ = std::make_unique<testing::ScratchDatabase>("tarko_delta_test");
    raw_ = std::make_unique<RawSession>(db_->name());
    raw_->Exec("CREATE TABLE pt (id int primary key, name varchar(20), n int)");
    raw_->Exec("INSERT INTO pt VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', NULL)");
    raw_->Exec("CREATE TABLE nk (a int, b varchar(10))");  // no key at all
    // The two equal rows show whether a delete by values takes one row or both.
    raw_->Exec("INSERT INTO nk VALUES (1, 'x'), (1, 'x'), (2, NULL)");
    conn_ = std::make_unique<MySqlConnection>(testing::LocalSettings(db_->name()));
    conn_->Open();
  }
  // The sessions go before the database they are connected to.
  void TearDown() override {
    conn_.reset();
    raw_.reset();
    db_.reset();
  }
  // These fields name no key; a test that wants one in the delta calls Key.
  static std::vector<packet::FieldDesc> PtFields() {
    return {MakeIntField("id", 4), MakeStringField("name", 20), MakeIntField("n", 4)};
  }

  std::unique_ptr<testing::ScratchDatabase> db_;
  std::unique_ptr<RawSession> raw_;
  std::unique_ptr<MySqlConnection> conn_;
};

TEST_F(DeltaApplierIntegration, InsertsEditsAndDeletesByKey) {
  DeltaBuilder d(PtFields());
  d.Key({0})
      .Insert({I(4), S("\xCA\xC7'\"\\"), Value{}})
      .Modify({I(2), S("two"), I(2)}, {{1, S("TWO")}, {2, Value{}}})
      .Modify({I(3), S("three"), Value{}}, {{0, I(30)}})  // the key itself changes
      .Delete({I(1), S("stale name"), I(99)});            // located by key only
  DeltaApplier applier(*conn_, "select * from pt");
  EXPECT_EQ(applier.Apply(d.packet(), {}), 0) << applier.lastRowError();
  // TableText ends each value with a comma and each row with a semicolon, and shows NULL as \N.
  EXPECT_EQ(raw_->TableText("pt"), "2,TWO,\\N,;4,\xCA\xC7'\"\\,\\N,;30,three,\\N,;");
}

TEST_F(DeltaApplierIntegration, KeyFromServerWhenDeltaHasNone) {
  DeltaBuilder d(PtFields());
  d.Delete({I(2), S("x"), I(0)});
  // The statement serves to name the table; that its condition selects no rows does not keep the
  // change from being applied.
  DeltaApplier applier(*conn_, "select * from pt where 1=0");
  EXPECT_EQ(applier.Apply(d.packet(), {}), 0);
  EXPECT_EQ(raw_->TableText("pt"), "1,one,1,;3,three,\\N,;");
}

TEST_F(DeltaApplierIntegration, MissingRowsAreCountedAndFlagsSkipAppliedRows) {
  DeltaBuilder d(PtFields());
  d.Key({0})
      .Delete({I(1), S("one"), I(1)})
      .Modify({I(9), S("nine"), I(9)}, {{1, S("gone")}})
      .Insert({I(1), S("again"), I(5)});
  DeltaApplier applier(*conn_, "select * from pt");
  std::vector<bool> applied;
  // The edit of row 9 finds nothing and is the one failure. The changes after it still go in, so
  // the insert can reuse key 1, which the delete has freed.
  EXPECT_EQ(applier.Apply(d.packet(), {}, applied), 1);
  EXPECT_EQ(applied, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(applier.lastRowError().empty());
  // A second run with the flags applies nothing twice (the re-insert would collide otherwise).
  EXPECT_EQ(applier.Apply(d.packet(), {}, applied), 1);
  EXPECT_EQ(raw_->TableText("pt"), "1,again,5,;2,two,2,;3,three,\\N,;");
}

// A delta whose key property names only part of the table's primary key (a column subset was
// read) must not update or delete whichever row happens to share that part.
TEST_F(DeltaApplierIntegration, PartOfTheKeyLocatesNothingByKey) {
  // All three rows share a = 1, and the delta below carries only a and c, so a lookup by its key
  // alone would hit every one of them.
  raw_->Exec("CREATE TABLE ck (a int, b int, c varchar(10), primary key (a, b))");
  raw_->Exec("INSERT INTO ck VALUES (1, 1, 'x'), (1, 2, 'y'), (1, 3, 'w')");
  DeltaBuilder d({MakeIntField("a", 4), MakeStringField("c", 10)});
  d.Key({0}).Modify({I(1), S("y")}, {{1, S("z")}}).Delete({I(1), S("w")});
  DeltaApplier applier(*conn_, "select a, c from ck");
  EXPECT_EQ(applier.Apply(d.packet(), {}), 2);
  EXPECT_EQ(raw_->TableText("ck"), "1,1,x,;1,2,y,;1,3,w,;");
  DeltaApplyOptions all;
  all.location = Location::AllOriginalValues;
  // With the original values a = 1 and c = 'y' or 'w', each change finds exactly one row.
  EXPECT_EQ(applier.Apply(d.packet(), all), 0);
  EXPECT_EQ(raw_->TableText("ck"), "1,1,x,;1,2,z,;");
}

TEST_F(DeltaApplierIntegration, AllOriginalValuesLocateRowsOfATableWithoutKey) {
  std::vector<packet::FieldDesc> fields{MakeIntField("a", 4), MakeStringField("b", 10)};
  DeltaBuilder d(fields);
  d.Delete({I(1), S("x")}).Modify({I(2), Value{}}, {{1, S("y")}});
  DeltaApplier applier(*conn_, "select * from nk");
  EXPECT_EQ(applier.Apply(d.packet(), {}), 2);  // no key: nothing can be located by key
  EXPECT_EQ(raw_->TableText("nk"), "1,x,;1,x,;2,\\N,;");
  DeltaApplyOptions all;
  all.location = Location::AllOriginalValues;
  EXPECT_EQ(applier.Apply(d.packet(), all), 0);
  // one of the two equal rows, NULL matched with <=>
  EXPECT_EQ(raw_->TableText("nk"), "1,x,;2,y,;");
}

TEST_F(DeltaApplierIntegration, ExistingInsertBecomesUpdateOnlyWhenAsked) {
  DeltaBuilder d(PtFields());
  d.Key({0}).Insert({I(2), S("dup"), I(7)});
  DeltaApplier applier(*conn_, "select * from pt");
  // Key 2 is taken, so the plain insert counts as a failure and leaves the row as it was.
  EXPECT_EQ(applier.Apply(d.packet(), {}), 1);
  DeltaApplyOptions upsert;
  upsert.insertExistingAsUpdate = true;
  EXPECT_EQ(applier.Apply(d.packet(), upsert), 0);
  EXPECT_EQ(raw_->TableText("pt"), "1,one,1,;2,dup,7,;3,three,\\N,;");
}

// Rows of one delta trade keys: whatever the order of the changes, each row ends under its new
// key, and a row whose new key stays taken is refused without touching anything.
TEST_F(DeltaApplierIntegration, RowsThatTradeKeysAreAppliedInAnyOrder) {
  const std::vector<packet::Value> one{I(1), S("one"), I(1)};
  const std::vector<packet::Value> two{I(2), S("two"), I(2)};
  // Each entry pairs a row's original values with its changes, keyed by field index. The list
  // order is the order of the changes in the delta.
  struct Case {
    const char* what;
    std::vector<std::pair<std::vector<packet::Value>, std::map<size_t, packet::Value>>> modifies;
    bool withoutColumnN;
    int failures;
    const char* table;
  };
  // In the first chain row 1 wants key 2 while row 2 still holds it, so applying the changes one
  // by one in that order would collide. In a swap this happens in either order. Without column n
  // the swap is refused as a whole: both changes count as failures and the table stays as it was.
  const std::vector<Case> cases = {
      {"a chain, the taker first",
       {{one, {{0, I(2)}}}, {two, {{0, I(5)}}}},
       false,
       0,
       "2,one,1,;3,three,\\N,;5,two,2,;"},
      {"a chain, the leaver first",
       {{two, {{0, I(5)}}}, {one, {{0, I(2)}}}},
       false,
       0,
       "2,one,1,;3,three,\\N,;5,two,2,;"},
      {"a swap",
       {{one, {{0, I(2)}}}, {two, {{0, I(1)}, {1, S("TWO")}}}},
       false,
       0,
       "1,TWO,2,;2,one,1,;3,three,\\N,;"},
      {"a swap through a delta without every column",
       {{one, {{0, I(2)}}}, {two, {{0, I(1)}}}},
       true,
       2,
       "1,one,1,;2,two,2,;3,three,\\N,;"},
      {"a key that stays taken",
       {{one, {{0, I(3)}, {1, S("x")}}}},
       false,
       1,
       "1,one,1,;2,two,2,;3,three,\\N,;"},
  };
  for (const Case& c : cases) {
    // Every case starts from the same three rows, whatever the one before it left.
    raw_->Exec("DELETE FROM pt");
    raw_->Exec("INSERT INTO pt VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', NULL)");
    std::vector<packet::FieldDesc> fields = PtFields();
    if (c.withoutColumnN) fields.pop_back();
    DeltaBuilder d(fields);
    d.Key({0});
    for (const auto& [original, changes] : c.modifies) {
      std::vector<packet::Value> row = original;
      // Cuts the original values to the fields that are left, so that values and fields still pair
      // up when n was dropped.
      row.resize(fields.size());
      d.Modify(row, changes);
    }
    DeltaApplier applier(*conn_, "select * from pt");
    EXPECT_EQ(applier.Apply(d.packet(), {}), c.failures)
        << c.what << ": " << applier.lastRowError();
    if (c.failures > 0) {
      // The reason given must be the key collision, not some other error.
      EXPECT_NE(applier.lastRowError().find("Duplicate"), std::string::npos) << c.what;
    }
    EXPECT_EQ(raw_->TableText("pt"), c.table) << c.what;
  }
}

TEST_F(DeltaApplierIntegration, LostConnectionRollsBackAndRaises) {
  DeltaBuilder d(PtFields());
  d.Key({0}).Delete({I(1), S("one"), I(1)}).Delete({I(2), S("two"), I(2)});
  DeltaApplier applier(*conn_, "select * from pt");
  // The session is ended from outside before Apply runs, so the first use of the connection there
  // fails.
  raw_->Exec("KILL " + std::to_string(conn_->ServerThreadId()));
  std::vector<bool> applied;
  EXPECT_THROW(applier.Apply(d.packet(), {}, applied), MySqlError);
  EXPECT_FALSE(conn_->IsOpen());
  // The flags are filled in although Apply throws: one per change, all false, so the caller can
  // tell that the whole delta is still to be applied.
  EXPECT_EQ(applied, (std::vector<bool>{false, false}));
  EXPECT_EQ(raw_->TableText("pt"), "1,one,1,;2,two,2,;3,three,\\N,;");
}

TEST(DeltaApplierTest, RejectsStatementsThatNameNoPlainTable) {
  // The connection is never opened, so the refusal must come from reading the statement text
  // alone. That is why this test needs neither the fixture nor a server.
  MySqlConnection unopened(ConnectionSettings{});
  EXPECT_THROW(DeltaApplier(unopened, "select * from t; drop table t"), SqlTextError);
  EXPECT_THROW(DeltaApplier(unopened, "select * from a join b"), SqlTextError);
}

}  // namespace
}  // namespace tarko::dataaccess
