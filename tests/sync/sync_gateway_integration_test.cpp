// The engine's remote operations end to end: a real tarko-datacenter process in front of the
// datacenter MariaDB, reached over both transports.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/packet/field_builders.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/dw_server_methods_client.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/rtc_client.h"
#include "dataaccess/remote/transport_error.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "sync/failure_class.h"
#include "sync/gateway_process.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"
#include "sync/test_delta_rows.h"
#include "wire/cds_calls.h"

namespace tarko::sync {
namespace {

using packet::CellState;
using packet::DataPacket;
using packet::Value;

// Written as escaped bytes so that the source file's encoding can't alter them; the tests expect
// the same bytes back after the round trip.
const std::string kThai1 = "\xca\xc7\xd1\xca\xb4\xd5";
const std::string kThai2 = "\xe2\xc3\xa7\xbe\xd2\xba\xe0\xa4";
const std::string kKey = kGatewaySecureKey;

using testing::Env;

// Runs once per transport: false = remote functions, true = DataSnap.
class SyncGatewayIntegration : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    // One gateway process serves all the tests here, so its tables outlive a test; the delete at
    // the end of SetUp clears rows left before.
    gw_ = GatewayProcess::instance;
    ASSERT_TRUE(gw_->ready) << "the gateway did not start";
    thread_.FHospitalCode = gw_->code;
    // Only this flag differs between the two runs: both clients are configured each time, each
    // with its own port of the gateway.
    thread_.FUseDatacenterXELibrary = GetParam();
    thread_.RtcClient().Configure(gw_->Settings(gw_->cdsPort));
    connection_.Configure(gw_->Settings(gw_->datasnapPort));
    thread_.CurrentDWTableName = "e2e_visit";
    thread_.ShowStatus("I", "start");  // the line a failed call would rewrite
    thread_.ExecDWRemoteSQL("", "delete from e2e_visit");
  }

  void TearDown() override {
    // Everything above worked at the first call: no retries hidden behind the results.
    for (const auto& e : status_.Events()) {
      // Raised errors come with kind E, while a retried remote function call leaves a text such as
      // "ovst:Error : HTTP 503"; checking both also finds retries that ended well.
      EXPECT_NE(e.kind, "E") << e.text;
      EXPECT_EQ(e.text.find("Error : "), std::string::npos) << e.text;
    }
  }

  std::vector<Value> Row(const DataPacket& shape, const DeltaCells& cells) {
    return DeltaRow(shape, gw_->code, cells);
  }
  static DataPacket Delta(const DataPacket& shape) { return EmptyDelta(shape); }
  static void Add(DataPacket& d, uint8_t status, const std::vector<Value>& row) {
    AddDeltaRow(d, status, row);
  }

  // An ASSERT needs a void function, so a failed read is only noted here and an empty packet
  // returned; the callers' ASSERTs on field and row counts then stop the test.
  DataPacket Read(const std::string& sql) {
    auto p = thread_.OpenDWRemoteData(sql);
    EXPECT_TRUE(p.has_value()) << sql;
    return p ? *p : DataPacket{};
  }

  GatewayProcess* gw_ = nullptr;
  StatusRecorder status_;
  remote::DataSnapConnection connection_;
  TTarkoDWSyncThread thread_{dataaccess::ConnectionSettings{}, &status_, &connection_};
};

TEST_P(SyncGatewayIntegration, DeltasOfInsertsEditsAndDeletesLandExactly) {
  // No rows, only the field list: the deltas below are built on it so that their cells follow the
  // table's own fields.
  const DataPacket shape = Read("select * from e2e_visit limit 0");
  ASSERT_EQ(shape.fieldCount(), 5u);

  DataPacket inserts = Delta(shape);
  Add(inserts, packet::kRecInserted, Row(shape, {"V1", "001", kThai1, "12.50"}));
  // An empty cell stands for null; V2 is there to show that nulls arrive as nulls.
  Add(inserts, packet::kRecInserted, Row(shape, {"V2", {}, {}, {}}));
  Add(inserts, packet::kRecInserted, Row(shape, {"V3", "003", kThai2, "0.05"}));
  thread_.ApplyDWRemoteUpdates("select * from e2e_visit", inserts);

  DataPacket changes = Delta(shape);
  // An edit is a pair of records: the original with the old values, directly followed by the
  // modified one.
  Add(changes, packet::kRecOriginal, Row(shape, {"V1", "001", kThai1, "12.50"}));
  {
    auto w = changes.appendRow(packet::kRecModified);
    // The loop gives the writer one cell for each field, in field order, before finish. For V1,
    // note gets a new value, amount turns from 12.50 to null, and the other fields are marked
    // unchanged. That is not the same as null: they must keep what the table holds.
    for (const auto& f : shape.fields) {
      if (f.name == "note") {
        w.set(Value(kThai2));
      } else if (f.name == "amount") {
        w.setNull();
      } else {
        w.setUnchanged();
      }
    }
    w.finish();
  }
  Add(changes, packet::kRecDeleted, Row(shape, {"V3", "003", kThai2, "0.05"}));
  thread_.ApplyDWRemoteUpdates("select * from e2e_visit", changes);

  // Three inserts less the deleted V3 leave two rows, and the order by makes V1 row 0 and V2 row
  // 1. Columns count from the select list, so index 3 is amount.
  const DataPacket back = Read("select vn, hn, note, amount from e2e_visit order by vn");
  ASSERT_EQ(back.rowCount(), 2u);
  EXPECT_EQ(std::get<std::string>(back.value(0, 0)), "V1");
  EXPECT_EQ(std::get<std::string>(back.value(0, 2)), kThai2);
  EXPECT_EQ(back.cellState(0, 3), CellState::Null);
  EXPECT_EQ(std::get<std::string>(back.value(1, 0)), "V2");
  EXPECT_EQ(back.cellState(1, 1), CellState::Null);
  EXPECT_EQ(back.cellState(1, 2), CellState::Null);

  // The count is converted to an 8-byte integer first, so that the comparison does not depend on
  // the type it arrived in.
  EXPECT_EQ(packet::ConvertValue(packet::MakeIntField("n", 8),
                                 thread_.GetDWRemoteValue("select count(*) from e2e_visit")),
            Value(int64_t{2}));
  thread_.ExecDWRemoteSQL("", "delete from e2e_visit where vn = \"V2\"");
  EXPECT_EQ(packet::ConvertValue(packet::MakeIntField("n", 8),
                                 thread_.GetDWRemoteValueOnce("select count(*) from e2e_visit")),
            Value(int64_t{1}));
  const auto own = thread_.OpenDatacenterRemoteData(
      "select dw_table_sync_name from dw_table_sync_list where dw_table_sync_name = "
      "'e2e_visit'");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->rowCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, SyncGatewayIntegration, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "DataSnap" : "RemoteFunctions"; });

TEST(SyncGatewayIntegrationRefusals, WrongKeyRefusesTheUnitAtOnceWithTheGatewaysReason) {
  TARKO_REQUIRE_LOCAL_SERVER();
  GatewayProcess* gw = GatewayProcess::instance;
  ASSERT_TRUE(gw->ready);
  StatusRecorder status;
  // Without a DataSnap connection and with the transport flag at its default, the calls go through
  // RtcClient.
  TTarkoDWSyncThread thread(dataaccess::ConnectionSettings{}, &status, nullptr);
  testkit::FakeRetryClock clock;
  thread.FHospitalCode = gw->code;
  thread.CurrentDWTableName = "e2e_visit";
  thread.RtcClient().Configure(gw->Settings(gw->cdsPort, "Wrong-Key.000"));
  thread.RtcClient().SetClock(&clock);
  thread.ShowStatus("I", "start");
  try {
    // Reaching the next line means nothing was thrown. An error of another type is not caught here
    // and fails the test by itself.
    thread.CallUpdateCDSDB("dw_" + gw->code, "select * from e2e_visit", DataPacket{});
    ADD_FAILURE() << "no error";
  } catch (const UnitRefusedError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("HTTP 401: ")) << e.what();
    // Longer than the bare prefix: the gateway's reason must follow the status.
    EXPECT_GT(std::string(e.what()).size(), std::string("HTTP 401: ").size());
  }
  EXPECT_TRUE(clock.Pauses().empty());
  EXPECT_THROW(thread.GetDWRemoteValue("select now() as cc"), UnitRefusedError);
  EXPECT_TRUE(clock.Pauses().empty());
}

TEST(SyncGatewayIntegrationRefusals, ThroughTheFaultProxyADroppedAnswerIsRetried) {
  TARKO_REQUIRE_LOCAL_SERVER();
  GatewayProcess* gw = GatewayProcess::instance;
  ASSERT_TRUE(gw->ready);
  testkit::FaultProxy proxy("127.0.0.1", gw->cdsPort);
  const int port = proxy.Start();
  // The single scripted action drops the first request; with the script used up, the second passes
  // through to the real gateway. So two requests and one pause of 1000 ms are expected.
  proxy.Script({testkit::FaultProxy::Drop()});
  StatusRecorder status;
  TTarkoDWSyncThread thread(dataaccess::ConnectionSettings{}, &status, nullptr);
  testkit::FakeRetryClock clock;
  thread.FHospitalCode = gw->code;
  thread.RtcClient().Configure(gw->Settings(port));
  thread.RtcClient().SetClock(&clock);
  const auto p = thread.OpenDWRemoteData("select 1 as one");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->rowCount(), 1u);
  EXPECT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(clock.Pauses(), std::vector<int>{1000});
}

TEST(SyncGatewayIntegrationTls, HttpsWorksWithTheRightCertificateOnly) {
  TARKO_REQUIRE_LOCAL_SERVER();
  GatewayProcess* gw = GatewayProcess::instance;
  ASSERT_TRUE(gw->ready);
  const std::string cert = gw->StartTls();
  ASSERT_FALSE(cert.empty()) << "the HTTPS gateway did not start";
  remote::HttpSettings s = gw->Settings(gw->tlsCdsPort);
  s.host = "https://127.0.0.1";
  s.caFile = cert;
  // The client is called directly and not through the sync thread, which retries lost calls, so a
  // transport error reaches the test at once.
  remote::RtcClient trusted(s);
  const wire::RemoteCall call = wire::GetCDSDBCall(gw->code, "dw_" + gw->code, "select 1");
  EXPECT_EQ(trusted.Call(call).kind, wire::ValueKind::String);

  s.caFile.clear();  // the system's CAs do not know this certificate
  // Same host, port and call as before; only the CA file is gone, so the failure comes from the
  // certificate check.
  remote::RtcClient untrusted(s);
  EXPECT_THROW(untrusted.Call(call), remote::TransportError);

  remote::HttpSettings ds = gw->Settings(gw->tlsDatasnapPort);
  ds.host = "https://127.0.0.1";
  ds.caFile = cert;
  remote::DataSnapConnection connection(ds);
  connection.Open();
  remote::TDWServerMethodsClient methods(connection);
  EXPECT_FALSE(methods.GetClientDatasetCompressStringDB("dw_" + gw->code, "select 1").empty());
}

TEST(SyncGatewayIntegrationTool, RemoteQueryWritesTheAnswer) {
  TARKO_REQUIRE_LOCAL_SERVER();
  GatewayProcess* gw = GatewayProcess::instance;
  ASSERT_TRUE(gw->ready);
  const std::string out = Env("TARKO_TEST_TMP", "/tmp") + "/transports-remote-query-" +
                          std::to_string(std::random_device{}()) + ".txt";
  // The program's path appears twice because the argument list starts with argv[0]. The last
  // string is its standard input: the key on the first line, the secret on the second.
  const auto r = platform::RunProgram(
      TARKO_PACKET_BIN,
      {TARKO_PACKET_BIN, "remote-query", "--url", "http://127.0.0.1:" + std::to_string(gw->cdsPort),
       "--hcode", gw->code, "--db", "dw_" + gw->code, "--secrets-stdin",
       "select '" + kThai1 + "' as note, null as nothing", out},
      kKey + "\n" + gw->secret + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  // Secrets on the command line are refused before anything is sent.
  const auto refused = platform::RunProgram(
      TARKO_PACKET_BIN,
      {TARKO_PACKET_BIN, "remote-query", "--url", "http://127.0.0.1:1", "--hcode", gw->code, "--db",
       "dw_" + gw->code, "--secret", gw->secret, "select 1", out + ".refused.txt"});
  // The refusal shows as exit code 2, and its error text must not repeat the secret.
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.errors.find(gw->secret), std::string::npos);
  std::ifstream in(out, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto content = packet::DatasetTextToPacket(text.str());
  ASSERT_EQ(content.packet.rowCount(), 1u);
  EXPECT_EQ(std::get<std::string>(content.packet.value(0, 0)), kThai1);
  // A null must survive the file format as a null, not turn into an empty string.
  EXPECT_EQ(content.packet.cellState(0, 1), CellState::Null);
}

}  // namespace
}  // namespace tarko::sync
