// Delta receipts: a keyed delta is applied once and its answer recorded in the same transaction;
// a repeated key gets the recorded answer, also over the gateway's two transports; a failed
// apply records nothing; the store stays bounded by count and age.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "dataaccess/mysql/delta_builder.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/value_convert.h"
#include "datacenter/service/delta_receipts.h"
#include "gateway_fixture.h"
#include "wire/datasnap_json.h"
#include "wire/delta_key.h"

namespace tarko::datacenter {
namespace {

using dataaccess::MySqlConnection;

// A scratch database on the local test server with the receipt table and a table to write to.
class DeltaReceiptsIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    db_ = "receipts_" + std::to_string(std::random_device{}() % 1000000);
    admin_.Open();
    admin_.Execute("CREATE DATABASE " + db_);
    for (const auto& s : DeltaReceiptTableStatements(db_)) admin_.Execute(s);
    for (const auto& s : DeltaReceiptTableStatements(db_)) admin_.Execute(s);  // idempotent
    admin_.Execute("CREATE TABLE " + db_ + ".rows_written (n INT NULL) ENGINE=InnoDB");
  }
  void TearDown() override {
    if (admin_.IsOpen()) admin_.Execute("DROP DATABASE IF EXISTS " + db_);
  }

  int64_t Count(const std::string& what) {
    return std::stoll(packet::ValueToText(
        packet::FirstValue(admin_.Query("SELECT COUNT(*) FROM " + db_ + "." + what))));
  }

  // Applies "one row written, `answer` rows failed" under `key`.
  int64_t Apply(MySqlConnection& c, const DeltaReceipts& r, const std::string& key,
                int64_t answer) {
    return r.ApplyOnce(c, db_, key, [&] {
      c.Execute("INSERT INTO " + db_ + ".rows_written VALUES (1)");
      return answer;
    });
  }

  std::string db_;
  MySqlConnection admin_{::tarko::testing::LocalSettings()};
};

TEST_F(DeltaReceiptsIntegration, ARepeatedKeyGetsTheFirstAnswerWithoutApplying) {
  MySqlConnection c(::tarko::testing::LocalSettings());
  c.Open();
  const DeltaReceipts receipts({86400, 1000});
  const std::string key = wire::NewDeltaKey();
  EXPECT_EQ(Apply(c, receipts, key, 3), 3);
  EXPECT_EQ(Apply(c, receipts, key, 0), 3);
  const std::string clean = wire::NewDeltaKey();
  EXPECT_EQ(Apply(c, receipts, clean, 0), 0);  // same content, another delta
  EXPECT_EQ(Apply(c, receipts, clean, 5), 0);  // a clean answer is recorded too
  EXPECT_EQ(Count("rows_written"), 2);
  EXPECT_EQ(Count("dw_delta_receipt"), 2);
}

TEST_F(DeltaReceiptsIntegration, AUnitNeverKeepsMoreReceiptsThanItsBound) {
  MySqlConnection c(::tarko::testing::LocalSettings());
  c.Open();
  for (const int64_t bound : {1, 8, 20}) {
    SCOPED_TRACE(bound);
    admin_.Execute("DELETE FROM " + db_ + ".dw_delta_receipt");
    const DeltaReceipts receipts({3600, bound, 3600});
    int64_t most = 0;
    for (int i = 0; i < 3 * bound + 5; ++i) {
      Apply(c, receipts, wire::NewDeltaKey(), 0);
      most = std::max(most, Count("dw_delta_receipt"));
    }
    EXPECT_EQ(most, bound);
  }
}

TEST_F(DeltaReceiptsIntegration, AFailedApplyRecordsNothingAndRollsItsRowsBack) {
  MySqlConnection c(::tarko::testing::LocalSettings());
  c.Open();
  const DeltaReceipts receipts({86400, 1000});
  const std::string key = wire::NewDeltaKey();
  EXPECT_THROW(receipts.ApplyOnce(c, db_, key,
                                  [&]() -> int64_t {
                                    c.Execute("INSERT INTO " + db_ + ".rows_written VALUES (1)");
                                    throw std::runtime_error("the delta broke");
                                  }),
               std::runtime_error);
  EXPECT_EQ(Count("rows_written"), 0);
  EXPECT_EQ(Apply(c, receipts, key, 0), 0);  // the retry applies
  EXPECT_EQ(Count("rows_written"), 1);
}

TEST_F(DeltaReceiptsIntegration, TheStoreKeepsTheNewestReceiptsAndForgetsOldOnes) {
  MySqlConnection c(::tarko::testing::LocalSettings());
  c.Open();
  const DeltaReceipts receipts({3600, 3, 0});
  std::vector<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    keys.push_back(wire::NewDeltaKey());
    Apply(c, receipts, keys.back(), i);
  }
  EXPECT_EQ(Count("dw_delta_receipt"), 3);
  EXPECT_EQ(Apply(c, receipts, keys[5], 99), 5);  // remembered
  EXPECT_EQ(Count("rows_written"), 6);

  // Receipts older than the kept time go with the next new one.
  admin_.Execute("UPDATE " + db_ + ".dw_delta_receipt SET created_at = NOW() - INTERVAL 2 HOUR");
  Apply(c, receipts, wire::NewDeltaKey(), 0);
  EXPECT_EQ(Count("dw_delta_receipt"), 1);
  EXPECT_EQ(Apply(c, receipts, keys[5], 99), 99);  // forgotten: applied again
}

TEST_F(DeltaReceiptsIntegration, ATwinCallWaitsForTheFirstAndGetsItsAnswer) {
  MySqlConnection first(::tarko::testing::LocalSettings());
  MySqlConnection twin(::tarko::testing::LocalSettings());
  first.Open();
  twin.Open();
  const DeltaReceipts receipts({86400, 1000});
  const std::string key = wire::NewDeltaKey();
  const std::string twinId = std::to_string(twin.ServerThreadId());
  std::atomic<bool> twinApplied{false};
  int64_t twinAnswer = -1;
  std::thread other;
  const int64_t answer = receipts.ApplyOnce(first, db_, key, [&]() -> int64_t {
    first.Execute("INSERT INTO " + db_ + ".rows_written VALUES (1)");
    other = std::thread([&] {
      twinAnswer = receipts.ApplyOnce(twin, db_, key, [&]() -> int64_t {
        twinApplied = true;
        return 0;
      });
    });
    // Commit only once the twin's claim of the same key runs (and waits for this one).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto waiting = admin_.Query(
          "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'INSERT INTO%' "
          "AND id = " +
          twinId);
      if (packet::ValueToText(packet::FirstValue(waiting)) == "1") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 7;
  });
  other.join();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(twinAnswer, 7);
  EXPECT_FALSE(twinApplied);
  EXPECT_EQ(Count("rows_written"), 1);
}

// Through the gateway: the remote function and the server method with the key as their last
// parameter; no key is served as before; a malformed key is refused before anything is applied.
class GatewayDeltaKeyIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_DC_SERVER();
    env_ = &testing::GatewayEnvironment::Get();
    db_ = "dw_" + env_->a().code;
    env_->admin().Execute("DELETE FROM " + db_ + ".dc_nokey");
    // An insert and a delete of a row that is not there: answered with one failed row.
    const auto shape = Read("select * from dc_nokey limit 0");
    tarko::testing::DeltaBuilder delta(shape.fields);
    delta.Insert(Row(shape, "7", "seven"));
    delta.Delete(Row(shape, "8", "gone"));
    text_ = packet::PacketToDatasetText(delta.packet());
  }

  packet::DataPacket Read(const std::string& sql) {
    wire::WireValue v;
    env_->cds().Call(testing::GetCDSDBCall(env_->a().code, db_, sql), env_->AuthOf(env_->a()), &v);
    return packet::DatasetTextToPacket(v.text).packet;
  }

  std::vector<packet::Value> Row(const packet::DataPacket& shape, const std::string& code,
                                 const std::string& label) const {
    std::vector<packet::Value> row;
    for (const auto& f : shape.fields) {
      const std::string cell = f.name == "code" ? code : f.name == "label" ? label : env_->a().code;
      row.push_back(packet::ConvertValue(f, packet::Value(cell)));
    }
    return row;
  }

  // The answer of one update call: the integer, or the exception's text.
  std::string Send(bool dataSnap, const std::string& key) {
    if (dataSnap) {
      std::vector<std::string> params = {
          db_, packet::CompressPacketString(packet::PacketToDatasetText(
                   packet::DatasetTextToPacket(text_).packet, "select * from dc_nokey"))};
      if (!key.empty()) params.push_back(key);
      const auto a = env_->datasnap().Method("UpdateClientDatasetCompressStringDB", params,
                                             env_->AuthOf(env_->a()));
      if (a.status != 200) return "error " + a.body;
      return std::to_string(wire::DecodeDataSnapResult(a.body).integer);
    }
    wire::WireValue v;
    const auto call =
        key.empty()
            ? testing::UpdateCDSDBCall(env_->a().code, db_, "select * from dc_nokey", text_)
            : testing::UpdateCDSDBCall(env_->a().code, db_, "select * from dc_nokey", text_, key);
    env_->cds().Call(call, env_->AuthOf(env_->a()), &v);
    return v.kind == wire::ValueKind::Integer ? std::to_string(v.integer) : "error " + v.text;
  }

  int64_t Rows() {
    return static_cast<int64_t>(
        env_->admin().QueryText("SELECT code FROM " + db_ + ".dc_nokey").size());
  }

  testing::GatewayEnvironment* env_ = nullptr;
  std::string db_;
  std::string text_;
};

constexpr const char* kOneRefused = "1 row(s) not applied at the datacenter";

TEST_F(GatewayDeltaKeyIntegration, BothTransportsAnswerARepeatedKeyWithoutApplying) {
  for (bool dataSnap : {false, true}) {
    SCOPED_TRACE(dataSnap ? "DataSnap" : "remote functions");
    env_->admin().Execute("DELETE FROM " + db_ + ".dc_nokey");
    const std::string key = wire::NewDeltaKey();
    // The failed row is answered as an error (with its reason the first time), never as a count
    // an agent could take for a success; the repeat is answered from the recorded count.
    const std::string first = Send(dataSnap, key);
    EXPECT_NE(first.find(kOneRefused + std::string(" : Row not found")), std::string::npos)
        << first;
    EXPECT_NE(Send(dataSnap, key).find(kOneRefused), std::string::npos);
    EXPECT_EQ(Rows(), 1);
    EXPECT_NE(Send(dataSnap, "").find(kOneRefused), std::string::npos);  // an agent without keys
    EXPECT_NE(Send(dataSnap, "").find(kOneRefused), std::string::npos);
    EXPECT_EQ(Rows(), 3);
    const std::string refused = Send(dataSnap, "not-a-key");
    EXPECT_NE(refused.find("The delta key must be 32 lower-case hexadecimal digits"),
              std::string::npos)
        << refused;
    EXPECT_EQ(Rows(), 3);
  }
}

}  // namespace
}  // namespace tarko::datacenter
