// GUID columns of local tables: added, indexed, filled, made unique, renewed for flagged tables,
// and the link columns of rows about to be sent.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/packet/client_dataset.h"
#include "sync/table_engine_fixture.h"

namespace tarko::sync {
namespace {

class GuidMaintenanceIntegration : public TableEngineIntegration {
 protected:
  // Every value of the column is GUID text and no two are equal.
  void ExpectUniqueGuidText(const std::string& table, const std::string& column, size_t rows) {
    // Braces and upper-case digits are required, so a bare or lower-case GUID fails here.
    static const std::regex guid(
        R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    std::set<std::string> seen;
    for (const auto& r : local_->Rows("select " + column + " from " + table)) {
      EXPECT_TRUE(std::regex_match(r[0], guid)) << r[0];
      seen.insert(r[0]);
    }
    // Equal values fall together in the set: three rows with one repeated value give 2, not 3.
    EXPECT_EQ(seen.size(), rows);
  }
  std::string Guids(const std::string& table) {
    std::string out;
    // Ordering by id makes the texts of two calls comparable, so a difference means that a value
    // changed.
    for (const auto& r : local_->Rows("select wdx_guid from " + table + " order by id"))
      out += r[0] + ";";
    return out;
  }
  // The sync list and the local table names as the cycle preparation would load them.
  void LoadSyncList(const std::string& rowsSql, std::vector<std::string> localTables) {
    // The list comes from a select of literals, so a test can describe its sync list without a
    // table for it.
    dataaccess::MySqlConnection c(testing::LocalSettings(db_->name()));
    c.Open();
    thread_->FDWTableSyncListCDS.loadFromPacket(c.Query(rowsSql));
    thread_->FWardexTableList = std::move(localTables);
  }
};

TEST_P(GuidMaintenanceIntegration, ATableWithoutTheColumnGetsItIndexedAndFilled) {
  local_->Exec("create table g1 (id int primary key, v varchar(5))");
  local_->Exec("insert into g1 values (1,'a'),(2,'b'),(3,'c')");
  thread_->CheckTableGUIDData("g1", "wdx_guid");
  const auto cols = local_->Rows("show columns from g1 like 'wdx_guid'");
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0][1], "char(38)");
  EXPECT_EQ(local_->Value("select count(*) from information_schema.statistics where "
                          "table_schema = database() and table_name = 'g1' and index_name = "
                          "'ix_wdx_guid'"),
            "1");
  ExpectUniqueGuidText("g1", "wdx_guid", 3);
  EXPECT_TRUE(Logged("Check GUID data g1 OK"));
  // The duplicate test counted the rows for the dispatcher, once and for this table only.
  EXPECT_EQ(thread_->TakeGuidCheckRowCount("g2"), std::nullopt);
  // The check runs once more before the count of g1 is asked for. Taking the count uses it up: the
  // first call gives 3 and the second nothing.
  thread_->CheckTableGUIDData("g1", "wdx_guid");
  EXPECT_EQ(thread_->TakeGuidCheckRowCount("g1"), 3);
  EXPECT_EQ(thread_->TakeGuidCheckRowCount("g1"), std::nullopt);
  local_->Exec("create table g0 (id int primary key, wdx_guid char(38), key (wdx_guid))");
  thread_->CheckTableGUIDData("g0", "wdx_guid");
  // An empty table gives a count of 0, which is not the same as nullopt, the answer when there is
  // no count to take.
  EXPECT_EQ(thread_->TakeGuidCheckRowCount("g0"), 0);
}

TEST_P(GuidMaintenanceIntegration, EmptyAndDuplicateGuidsAreRepaired) {
  local_->Exec("create table g2 (id int primary key, wdx_guid varchar(38) null, key (wdx_guid))");
  // Rows 1 and 2 have no value, 3 to 5 share one and 6 and 7 share another with a quote in it,
  // which must be escaped to be usable in SQL. Row 8 is sound and row 9 lacks braces and has
  // lower-case digits.
  local_->Exec(
      "insert into g2 values (1,NULL),(2,''),(3,'{D}'),(4,'{D}'),(5,'{D}'),(6,'it''s'),"
      "(7,'it''s'),(8,'{00000000-0000-4000-8000-000000000008}'),"
      "(9,'0000000a-0000-4000-8000-00000000000b')");
  thread_->CheckTableGUIDData("g2", "wdx_guid");
  ExpectUniqueGuidText("g2", "wdx_guid", 9);
  EXPECT_EQ(local_->Value("select wdx_guid from g2 where id = 8"),
            "{00000000-0000-4000-8000-000000000008}");  // a sound value stays
  // A bare value the table had before is braced with the new ones, not renewed.
  EXPECT_EQ(local_->Value("select wdx_guid from g2 where id = 9"),
            "{0000000A-0000-4000-8000-00000000000B}");
  // The total of 2 stands for the values that occur more than once, {D} and it's, and not for the
  // five rows that hold them.
  EXPECT_TRUE(Logged("Update duplicate guid 2/2 : "));
  EXPECT_EQ(thread_->TakeGuidCheckRowCount("g2"), 9);
}

TEST_P(GuidMaintenanceIntegration, FlaggedTablesBelowTheLimitAreRenewedEveryCycle) {
  for (const char* t : {"gsmall", "gbig", "glower"}) {
    local_->Exec(std::string("create table ") + t + " (id int primary key, wdx_guid char(38))");
  }
  // The seq_1_to_N tables are virtual tables of MariaDB's sequence engine. The two sizes sit on
  // either side of the limit: 99,999 rows are renewed and 100,000 are not. The start values are
  // not GUID text, so a row that was missed is easy to find.
  local_->Exec("insert into gsmall select seq, concat('{S', seq, '}') from seq_1_to_99999");
  local_->Exec("insert into gbig select seq, concat('{B', seq, '}') from seq_1_to_100000");
  local_->Exec("insert into glower values (1, '{L}')");
  // Besides the size, the list tries two other reasons to leave a table alone: glower has a
  // lower-case flag, and gmissing is not among the local tables.
  LoadSyncList(
      "select 'gsmall' as dw_table_sync_name, 'Y' as clean_guid, 'wdx_guid' as param1 union all "
      "select 'gbig', 'Y', 'wdx_guid' union all select 'glower', 'y', 'wdx_guid' union all "
      "select 'gmissing', 'Y', 'wdx_guid'",
      {"GSMALL", "gbig", "glower"});  // names compare without letter case
  const std::string big = Guids("gbig");

  thread_->RenewTableGUIDs();
  const std::string first = Guids("gsmall");
  EXPECT_EQ(local_->Value("select count(*) from gsmall where wdx_guid like '{S%'"), "0");
  ExpectUniqueGuidText("gsmall", "wdx_guid", 99999);
  thread_->RenewTableGUIDs();
  EXPECT_NE(Guids("gsmall"), first);  // again in the next cycle
  EXPECT_EQ(Guids("gbig"), big);      // 100,000 rows: left alone
  // Only an upper-case Y asks for renewal, so the start value is still there although the table
  // has a single row.
  EXPECT_EQ(Guids("glower"), "{L};");
  EXPECT_TRUE(Logged("Update new guid value on gsmall.wdx_guid"));
}

TEST_P(GuidMaintenanceIntegration, LinkColumnsOfARowAboutToBeSent) {
  local_->Exec("create table ptcardno (hn varchar(9), cid varchar(20), cardtype char(2))");
  local_->Exec(
      "insert into ptcardno values ('001','1-2345-67890-12-3','01'),"
      "('002','123456789012','01'),('O''1','9999999999999','01')");
  local_->Exec("create table clinic (clinic_id int, clinic_guid char(38))");
  local_->Exec("insert into clinic values (7,'{CLINIC-7}')");
  dataaccess::MySqlConnection c(testing::LocalSettings(db_->name()));
  c.Open();
  // One link is described: clinic_guid of ovst is looked up in clinic by clinic_id. The row below
  // has clinic_id 7, which leads to {CLINIC-7}.
  thread_->FTableFieldGUIDMapCDS.loadFromPacket(c.Query(
      "select 'ovst' as table_name, 'clinic_guid' as field_name, 'clinic' as link_table_name, "
      "'clinic_guid' as link_field_name, 'clinic_id' as key_field_name1, 'clinic_id' as "
      "key_field_name2, 'int' as data_type"));
  // The casts give the empty columns a declared width, so that a 13-digit cid or a 38-character
  // GUID has room when it is filled in.
  packet::ClientDataSet row(c.Query(
      "select cast('V1' as char(13)) as vn, cast('001' as char(9)) as hn, cast('' as char(13)) as "
      "cid, 7 as clinic_id, cast('' as char(38)) as clinic_guid, cast('' as char(38)) as "
      "ovst_guid, cast('{OWN}' as char(38)) as wdx_guid, cast('' as char(10)) as hospcode"));
  struct Case {
    std::string hn, cidBefore, cidAfter;
  } cases[] = {
      {"001", "", "1234567890123"},               // dashes stripped
      {"002", "", ""},                            // 12 digits: left empty
      {"001", "5555555555555", "5555555555555"},  // set already: kept
      {"O'1", "", "9999999999999"},               // a quote in the key
  };
  for (const auto& c2 : cases) {
    row.first();
    row.edit();
    row.fieldByName("hn").setValue(Value(c2.hn));
    row.fieldByName("cid").setValue(Value(c2.cidBefore));
    thread_->CheckTableDWGUID_FieldData("ovst", row);
    EXPECT_EQ(row.fieldByName("cid").asString(), c2.cidAfter) << c2.hn;
    EXPECT_EQ(row.fieldByName("clinic_guid").asString(), "{CLINIC-7}");
    // ovst_guid, named after the table, takes the row's own wdx_guid, while hospcode takes the
    // code of the unit.
    EXPECT_EQ(row.fieldByName("ovst_guid").asString(), "{OWN}");
    EXPECT_EQ(row.fieldByName("hospcode").asString(), gw_->code);
    // Dropping the edit brings back the empty link columns, so each case has to fill them anew and
    // cannot pass on values left by the one before.
    row.cancel();
  }
}

// The fixture is parameterized, but the tests here do not read the parameter themselves, so one
// value is enough.
INSTANTIATE_TEST_SUITE_P(Local, GuidMaintenanceIntegration, ::testing::Values(false));

}  // namespace
}  // namespace tarko::sync
