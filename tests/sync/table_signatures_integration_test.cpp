// Signatures and identity checks on the local server and, through the real gateway, the
// datacenter server.
#include <gtest/gtest.h>

#include "sync/table_engine_fixture.h"

namespace tarko::sync {
namespace {

const std::string kThai = "\xca\xc7\xd1\xca\xb4\xd5";

// The suite takes a bool that selects the transport to the datacenter, so each test runs once per
// transport. SetUp puts the same three rows on both sides, and tests then use Remote to change the
// datacenter copy alone.
class TableSignaturesIntegration : public TableEngineIntegration {
 protected:
  void SetUp() override {
    TableEngineIntegration::SetUp();
    // A skip or a fatal failure in the base SetUp ends only that function, so without this check
    // the next line could use a thread that was not created.
    if (HasFatalFailure() || IsSkipped()) return;
    thread_->CurrentDWTableName = "engd_types";
    Table("engd_types",
          "id INT NOT NULL PRIMARY KEY, name VARCHAR(50) NULL, a VARCHAR(10) NULL, b VARCHAR(10) "
          "NULL, d DATE NULL, dt DATETIME NULL, amount DECIMAL(12,2) NULL, big BIGINT UNSIGNED "
          "NULL, memo TEXT NULL, ratio DOUBLE NULL, wdx_guid CHAR(38) NULL");
    // The rows hold values that two servers or a transport could easily render differently: NULL
    // next to text, zero dates, a negative decimal, quotes with a backslash, and
    // 18446744073709551615, which does not fit a signed 64-bit integer.
    Both(
        "insert into engd_types (id, name, a, b, d, dt, amount, big, memo, ratio, wdx_guid) "
        "values (1,'" +
        kThai +
        "','x',NULL,'0000-00-00','2024-01-02 03:04:05',12.50,18446744073709551615,'m',1.5,"
        "'{A}'), (2,NULL,NULL,'y','2024-02-29',NULL,-0.01,0,NULL,NULL,NULL), (3,'O''Neil "
        "\"q\" \\\\','p','q',NULL,'0000-00-00 00:00:00',NULL,42,NULL,2.25,'{C}')");
  }
};

TEST_P(TableSignaturesIntegration, IdenticalDataOfEveryTypeHasEqualSignatures) {
  EXPECT_TRUE(thread_->TableIsIdentical("engd_types", "id"));
  EXPECT_TRUE(Logged("engd_types:Local engd_types recordcount = 3"));
  EXPECT_TRUE(Logged("engd_types:TableIsIdentical Match : Local "));
  EXPECT_TRUE(thread_->TableIsIdenticalWhere("engd_types", "id", "id >= 2"));
  EXPECT_TRUE(Logged("engd_types:== Table engd_types where check sum match =="));

  // The double and text columns are left out of the whole-table signature only.
  const auto remote = thread_->RemoteColumnNames("select * from engd_types limit 0");
  // With true the list lacks both ratio and memo. With false ratio comes back, while memo and
  // wdx_guid stay out of both lists.
  EXPECT_EQ(thread_->SignatureColumnList("engd_types", "id", remote, true),
            "id,name,a,b,d,dt,amount,big");
  EXPECT_EQ(thread_->SignatureColumnList("engd_types", "id", remote, false),
            "id,name,a,b,d,dt,amount,big,ratio");
}

TEST_P(TableSignaturesIntegration, AnyOneChangedValueChangesTheSignature) {
  // Each change is small enough to slip through a careless signature. Joining values while
  // skipping NULL would miss the moved NULL, and converting to a double would turn
  // 18446744073709551614 and 18446744073709551615 into the same number.
  struct Change {
    const char* what;
    std::string change, undo;
  } changes[] = {
      {"a NULL moved to the neighbouring column", "update engd_types set a=NULL, b='x' where id=1",
       "update engd_types set a='x', b=NULL where id=1"},
      {"one Thai byte", "update engd_types set name='" + kThai.substr(0, 5) + "\xd4' where id=1",
       "update engd_types set name='" + kThai + "' where id=1"},
      {"a zero date", "update engd_types set d='2000-01-01' where id=1",
       "update engd_types set d='0000-00-00' where id=1"},
      {"a decimal's last digit", "update engd_types set amount=-0.02 where id=2",
       "update engd_types set amount=-0.01 where id=2"},
      {"an unsigned bigint", "update engd_types set big=18446744073709551614 where id=1",
       "update engd_types set big=18446744073709551615 where id=1"},
      {"a value that became NULL", "update engd_types set dt=NULL where id=1",
       "update engd_types set dt='2024-01-02 03:04:05' where id=1"},
  };
  for (const auto& c : changes) {
    Remote(c.change);
    EXPECT_FALSE(thread_->TableIsIdentical("engd_types", "id")) << c.what;
    // The undo has to restore the exact old value, or the next case would fail to match for the
    // wrong reason. The check after the loop proves that the undo steps did so.
    Remote(c.undo);
  }
  EXPECT_TRUE(thread_->TableIsIdentical("engd_types", "id"));
}

TEST_P(TableSignaturesIntegration, CountsComeFirstAndEmptyTablesNeverMatch) {
  Remote("delete from engd_types where id = 3");
  status_.Clear();
  EXPECT_FALSE(thread_->TableIsIdentical("engd_types", "id"));
  EXPECT_TRUE(Logged("Remote engd_types recordcount = 2"));
  // Two counts that differ already decide the answer, so the costly signatures are not read.
  EXPECT_FALSE(Logged("Checksum ="));  // no signature was computed

  // Now both counts are 0 and equal, yet the answer is still no match, for the whole table and for
  // a condition alike.
  Both("delete from engd_types");
  EXPECT_FALSE(thread_->TableIsIdentical("engd_types", "id"));
  EXPECT_TRUE(Logged("Local engd_types recordcount = 0"));
  EXPECT_FALSE(thread_->TableIsIdenticalWhere("engd_types", "id", "id > 0"));
  // The outputs start as x, so the checks show that they are cleared and not merely left alone.
  std::string local = "x", remote = "x";
  thread_->GetTableChecksumPair("engd_types", "id,name", "", local, remote);
  EXPECT_EQ(local, "");
  EXPECT_EQ(remote, "");
}

TEST_P(TableSignaturesIntegration, QuickSignaturesCoverTheKeyOnly) {
  Remote("update engd_types set a='changed' where id=2");
  EXPECT_FALSE(thread_->TableIsIdenticalWhere("engd_types", "id", "id >= 2"));
  // The same differing row 2 now passes, because a quick signature reads the key and not column a.
  // A match in this mode says nothing about the other columns.
  thread_->FQuickCheckSum = true;
  EXPECT_TRUE(thread_->TableIsIdenticalWhere("engd_types", "id", "id >= 2"));
}

TEST_P(TableSignaturesIntegration, StatusSignaturesAndStructureChecks) {
  std::string local, remote;
  thread_->GetLocalStatusChecksum("engd_types", local);
  thread_->GetRemoteStatusChecksum("engd_types", remote);
  EXPECT_FALSE(local.empty());
  // The remote signature has a fixed length of 32 characters, while the local one is only required
  // not to be empty.
  EXPECT_EQ(remote.size(), 32u) << remote;
  std::string pairLocal, pairRemote;
  // Reading both together must give the same results as the two separate calls above.
  thread_->GetStatusChecksumPair("engd_types", pairLocal, pairRemote);
  EXPECT_EQ(pairLocal, local);
  EXPECT_EQ(pairRemote, remote);

  // The remote checks take the table name with its schema, while the local ones take the bare
  // name.
  const std::string warehouse = "dw_" + gw_->code + ".engd_types";
  EXPECT_TRUE(thread_->RemoteFieldIsKey(warehouse, "id"));
  EXPECT_FALSE(thread_->RemoteFieldIsKey(warehouse, "name"));
  EXPECT_TRUE(thread_->RemoteFieldExists(warehouse, "hospcode"));
  EXPECT_FALSE(thread_->RemoteFieldExists(warehouse, "ID"));  // names compare exactly
  EXPECT_FALSE(thread_->RemoteFieldIsIndexed(warehouse, "wdx_guid"));
  EXPECT_TRUE(thread_->LocalFieldExists("engd_types", "wdx_guid"));
  EXPECT_FALSE(thread_->LocalFieldIsIndexed("engd_types", "wdx_guid"));
  // The primary key counts as an index here.
  EXPECT_TRUE(thread_->LocalFieldIsIndexed("engd_types", "id"));
}

INSTANTIATE_TEST_SUITE_P(BothTransports, TableSignaturesIntegration, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "DataSnap" : "RemoteFunctions"; });

// Local only: the IN lists built from a query.
class BuildLocalInListIntegration : public TableEngineIntegration {};

TEST_P(BuildLocalInListIntegration, ListsEveryValueSafely) {
  local_->Exec("create table lst (n int null, s varchar(20) null, big bigint null)");
  local_->Exec("insert into lst values (5,'ab',1),(NULL,'cd',2),(7,'it''s \"x\" \\\\',3)");
  std::string list;
  thread_->BuildLocalInList("select n from lst order by big", list);
  // A NULL in an integer column is listed as -1, so the list keeps one entry per row.
  EXPECT_EQ(list, "5,-1,7");
  thread_->BuildLocalInList("select s from lst where big < 3 order by big", list);
  EXPECT_EQ(list, "'ab','cd'");
  thread_->BuildLocalInList("select n from lst where big > 9", list);
  // With no rows the list still holds one element, because IN () is not valid SQL.
  EXPECT_EQ(list, "-999");
  thread_->BuildLocalInList("select s from lst where big > 9", list);
  EXPECT_EQ(list, "\"\"");
  // A value with quotes and a backslash finds its own row again, locally and remotely alike.
  thread_->BuildLocalInList("select s from lst", list);
  // Counting 3 means that each text, including the one with both kinds of quotes and a backslash,
  // found its own row.
  EXPECT_EQ(packet::ValueToText(
                thread_->GetLocalValue("select count(*) from lst where s in (" + list + ")")),
            "3");
  thread_->BuildLocalInList("select big from lst", list);
  EXPECT_EQ(list, "'1','2','3'");  // 64-bit integers are listed as texts
}

// These tests read the local server alone, so a single transport value is enough; the parameter
// comes from the shared fixture.
INSTANTIATE_TEST_SUITE_P(RemoteFunctions, BuildLocalInListIntegration, ::testing::Values(false));

}  // namespace
}  // namespace tarko::sync
