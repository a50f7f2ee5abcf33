// Keyed delta transfer through the real gateway: appends and edits in packets of 500, a row the
// warehouse refuses, and values that SQL text would trip over.
#include <gtest/gtest.h>

#include "dataaccess/mysql/sql_text.h"
#include "sync/table_engine_fixture.h"

namespace tarko::sync {
namespace {

const std::string kThai = "\xca\xc7\xd1\xca\xb4\xd5";

// Each test fills the local engd_delta, sends a list of keys through SendKeyedDelta, then checks
// the status lines and what the warehouse table holds.
class KeyedDeltaIntegration : public TableEngineIntegration {
 protected:
  void SetUp() override {
    TableEngineIntegration::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so without this
    // check the lines below would run on a half-built fixture.
    if (HasFatalFailure() || IsSkipped()) return;
    thread_->CurrentDWTableName = "engd_delta";
    Table("engd_delta",
          "vn VARCHAR(20) NOT NULL PRIMARY KEY, hn VARCHAR(9) NULL, note VARCHAR(100) NULL, "
          "amount DECIMAL(10,2) NULL, wdx_guid CHAR(38) NULL",
          "vn");
  }
  // The IN list of every local key.
  std::string AllKeys() {
    std::string list;
    thread_->BuildLocalInList("select vn from engd_delta order by vn", list);
    return list;
  }
  // Returns the status texts containing part, in event order, so a test can compare packet lines
  // as a sequence.
  std::vector<std::string> Lines(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& e : status_.Events())
      if (e.text.find(part) != std::string::npos) out.push_back(e.text);
    return out;
  }
};

TEST_P(KeyedDeltaIntegration, NewRowsGoInPacketsOfFiveHundred) {
  // The zero-padded keys V00001 to V01234 sort as text in numeric order. The five values fill the
  // whole local table, which has no hospcode column; the warehouse rows carry it in addition.
  local_->Exec(
      "insert into engd_delta select concat('V', lpad(seq, 5, '0')), seq, 'n', seq / 100, NULL "
      "from seq_1_to_1234");
  thread_->SendKeyedDelta(AllKeys(), "engd_delta", "wdx_guid", "vn", "hospcode");
  // 1234 rows make packets of 500, 500 and 234, each with its own line.
  EXPECT_EQ(
      Lines(" Add delta "),
      (std::vector<std::string>{"engd_delta:Full sync engd_delta Add delta 500 Records      ",
                                "engd_delta:Full sync engd_delta Add delta 500 Records      ",
                                "engd_delta:Full sync engd_delta Add delta 234 Records      "}));
  EXPECT_TRUE(Lines("Edit delta").empty());
  EXPECT_EQ(RemoteText("select count(*) from engd_delta where hospcode = '" + gw_->code + "'"),
            "1234");
  EXPECT_TRUE(thread_->TableIsIdentical("engd_delta", "vn"));
}

// Exactly 500 rows is the boundary case: one full packet must not be followed by an empty one.
TEST_P(KeyedDeltaIntegration, FiveHundredEditsAreOneDelta) {
  local_->Exec(
      "insert into engd_delta select concat('V', lpad(seq, 5, '0')), seq, 'n', 1, NULL from "
      "seq_1_to_500");
  thread_->SendKeyedDelta(AllKeys(), "engd_delta", "wdx_guid", "vn", "hospcode");
  // hn is never NULL here, so each note really changes, for example from 'n' to 'edited 17'.
  local_->Exec("update engd_delta set note = concat('edited ', hn)");
  // Drops the Add line of the first send, which the " delta " search below would match too. That
  // search therefore also proves that the second send added nothing.
  status_.Clear();
  thread_->SendKeyedDelta(AllKeys(), "engd_delta", "wdx_guid", "vn", "hospcode");
  EXPECT_EQ(
      Lines(" delta "),
      (std::vector<std::string>{"engd_delta:Full sync engd_delta Edit delta 500 Records      "}));
  EXPECT_EQ(RemoteText("select count(*) from engd_delta where note like 'edited %'"), "500");
  EXPECT_TRUE(thread_->TableIsIdentical("engd_delta", "vn"));

  // Unchanged rows are no edits; an empty key list sends nothing.
  status_.Clear();
  thread_->SendKeyedDelta(AllKeys(), "engd_delta", "wdx_guid", "vn", "hospcode");
  thread_->SendKeyedDelta("", "engd_delta", "wdx_guid", "vn", "hospcode");
  EXPECT_TRUE(Lines(" delta ").empty());
}

TEST_P(KeyedDeltaIntegration, QuotesBackslashesAndThaiLandExactly) {
  // The last key holds a comma and a closing parenthesis, which would split or end the IN list if
  // they were read outside a literal.
  const std::vector<std::string> keys = {"K'1", "K\"2", "K\\3", kThai, "K,4)"};
  std::string list;
  int n = 0;
  for (const auto& k : keys) {
    local_->Exec("insert into engd_delta (vn, note) values (" + dataaccess::EngineStringLiteral(k) +
                 ", " + dataaccess::EngineStringLiteral(k + " '\"\\ " + kThai) + ")");
    // n is still 0 for the first key, so no comma leads the list.
    list += (n++ ? "," : "") + dataaccess::EngineStringLiteral(k);
  }
  // A sixth local row whose key is left out of the list: the count of 5 below shows that the list,
  // not the table, decides what is sent.
  local_->Exec("insert into engd_delta (vn, note) values ('other', 'not listed')");
  thread_->SendKeyedDelta(list, "engd_delta", "wdx_guid", "vn", "hospcode");
  EXPECT_EQ(RemoteText("select count(*) from engd_delta"), "5");
  for (const auto& k : keys) {
    EXPECT_EQ(
        RemoteCell("select note from engd_delta where vn = " + dataaccess::EngineStringLiteral(k),
                   0, 0),
        k + " '\"\\ " + kThai);
  }
  // Edited back with the same awkward keys in the provider statement.
  local_->Exec("update engd_delta set amount = 1");
  // The update also touched 'other', yet only the five listed rows are compared, hence 5 edits.
  thread_->SendKeyedDelta(list, "engd_delta", "wdx_guid", "vn", "hospcode");
  EXPECT_EQ(Lines("Edit delta 5 Records").size(), 1u);
  EXPECT_EQ(RemoteText("select count(*) from engd_delta where amount = 1"), "5");
}

TEST_P(KeyedDeltaIntegration, ARowTheWarehouseRefusesIsLoggedAndSkipped) {
  thread_->CurrentDWTableName = "engd_strict";
  Table("engd_strict", "id INT NOT NULL PRIMARY KEY, note VARCHAR(20) NOT NULL");
  // Only the local column is relaxed. Row 2 can then hold a NULL locally that the warehouse column
  // refuses.
  local_->Exec("alter table engd_strict modify note varchar(20) null");
  local_->Exec("insert into engd_strict values (1,'a'),(2,NULL),(3,'c')");
  thread_->SendKeyedDelta("1,2,3", "engd_strict", "wdx_guid", "id", "hospcode");
  const auto errors = Lines("Append cds error : ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(" id=2"), std::string::npos) << errors[0];
  // The line counts accepted rows, so three rows sent with one refused read as 2.
  EXPECT_EQ(Lines("Add delta 2 Records").size(), 1u);
  EXPECT_EQ(RemoteText("select group_concat(id order by id) from engd_strict"), "1,3");

  // The same for an edit: the warehouse row stays as it was.
  Remote("insert into engd_strict (id, note) values (2, 'kept')");
  // Row 2 still has NULL locally against 'kept' in the warehouse, so it counts as an edit as well
  // and is the one refused, while rows 1 and 3 go through.
  local_->Exec("update engd_strict set note = 'changed' where id <> 2");
  thread_->SendKeyedDelta("1,2,3", "engd_strict", "wdx_guid", "id", "hospcode");
  EXPECT_EQ(Lines("Edit cds error : ").size(), 1u);
  EXPECT_EQ(RemoteText("select group_concat(note order by id) from engd_strict"),
            "changed,kept,changed");
}

// Runs each test twice, with the parameter true for DataSnap and false for RemoteFunctions; the
// lambda only names the two runs.
INSTANTIATE_TEST_SUITE_P(BothTransports, KeyedDeltaIntegration, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "DataSnap" : "RemoteFunctions"; });

}  // namespace
}  // namespace tarko::sync
