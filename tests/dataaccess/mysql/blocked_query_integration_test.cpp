// A result read in blocks is the result Query reads whole: the same dataset text for results
// that span many blocks, that hold a shortened FLOAT, or that have no rows or no result at all,
// and the same errors past the result limit.
#include "dataaccess/mysql/blocked_query.h"

#include <gtest/gtest.h>

#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/dataset_text_stream.h"

namespace tarko::dataaccess {
namespace {

using testing::RawSession;
using testing::ScratchDatabase;

class BlockedQueryIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    db_ = std::make_unique<ScratchDatabase>("tarko_blocks_test");
    RawSession s(db_->name());
    // 40 rows of 100 KB: several blocks, rows that do not divide a block evenly.
    s.Exec("CREATE TABLE big (id int primary key, note varchar(20), body mediumblob, f float)");
    s.Exec(
        "INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "40) SELECT i, IF(i % 7 = 0, NULL, CONCAT('row ', i)), REPEAT(CHAR(65 + i % 26), "
        "100000 + i * 37), i / 7 FROM n");
    connection_ = std::make_unique<MySqlConnection>(testing::LocalSettings(db_->name()));
    connection_->Open();
  }

  std::string Blocked(const std::string& sql, size_t largeBytes = 0,
                      const std::function<void()>& onLarge = {}) {
    return packet::BlockedPacketToDatasetText(
        QueryInBlocks(*connection_, sql, largeBytes, onLarge));
  }
  std::string Whole(const std::string& sql) {
    return packet::PacketToDatasetText(connection_->Query(sql));
  }

  std::unique_ptr<ScratchDatabase> db_;
  std::unique_ptr<MySqlConnection> connection_;
};

TEST_F(BlockedQueryIntegration, SameTextAsTheWholeResult) {
  const char* statements[] = {
      "SELECT id, note, body FROM big ORDER BY id",  // about 4 MB: several blocks
      "SELECT * FROM big ORDER BY id",               // a shortened FLOAT: read by Query
      "SELECT id, note FROM big WHERE id < 0",       // fields, no rows
      "SELECT id FROM big WHERE id = 3",
      "DO 1",  // no result
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const std::string whole = Whole(sql);
    ASSERT_EQ(Blocked(sql), whole);
  }
  EXPECT_EQ(packet::DatasetTextToPacket(Blocked("SELECT id, body FROM big")).packet.rowCount(),
            40u);
}

TEST_F(BlockedQueryIntegration, LargeHookOnceAndTheResultLimit) {
  int calls = 0;
  Blocked("SELECT id, body FROM big", 1u << 20, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  calls = 0;
  Blocked("SELECT id FROM big", 1u << 20, [&] { ++calls; });
  EXPECT_EQ(calls, 0);

  connection_->SetResultLimit(2u << 20);
  try {
    Blocked("SELECT id, body FROM big");
    FAIL() << "no error past the limit";
  } catch (const MySqlError& e) {
    EXPECT_STREQ(e.what(), "The result is larger than the allowed 2097152 bytes");
  }
  // The rest of the result was read off the wire: the session serves the next statement.
  EXPECT_EQ(Blocked("SELECT id FROM big WHERE id = 1"), Whole("SELECT id FROM big WHERE id = 1"));

  // A hook that throws ends the read the same way.
  connection_->SetResultLimit(0);
  EXPECT_THROW(
      Blocked("SELECT id, body FROM big", 1u << 20, [] { throw std::runtime_error("busy"); }),
      std::runtime_error);
  EXPECT_EQ(Blocked("SELECT id FROM big WHERE id = 2"), Whole("SELECT id FROM big WHERE id = 2"));
}

TEST_F(BlockedQueryIntegration, ServerErrorIsTheSame) {
  EXPECT_THROW(Blocked("SELECT nothing FROM big"), MySqlError);
  EXPECT_EQ(Blocked("SELECT 1"), Whole("SELECT 1"));
}

}  // namespace
}  // namespace tarko::dataaccess
