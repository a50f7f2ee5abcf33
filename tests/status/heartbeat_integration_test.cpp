// The heartbeat against the real gateway: the row appears at start with the address the gateway
// sees and the running tables, and a later heartbeat (after a shortened period) edits it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/mutex.h"
#include "status/agent_update_status_thread.h"
#include "sync/agent_cycle_fixture.h"

namespace tarko::status {
namespace {

using sync::testing::CycleDatacenter;

class HeartbeatIntegration : public ::testing::Test {
 protected:
  // The gateway and its unit are shared by the whole test program, so the unit's row is deleted
  // first. A row left by an earlier test would otherwise satisfy the wait for the first heartbeat
  // or fail the test that expects none.
  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    dc_->Exec("DELETE FROM tarko_office.tarko_datacenter_online_etl WHERE hospcode = '" +
              dc_->code() + "'");
    workerbase::BaseRemoteSettings s;
    s.datacenter.host = "127.0.0.1";
    s.datacenter.port = std::to_string(dc_->cdsPort());
    s.datacenter.credentials = {dc_->code(), dc_->secret(), sync::testing::kSecureKey};
    client_.Configure(s);
  }

  // CONCAT_WS leaves out NULL arguments together with their separator, so a NULL column shortens
  // the text instead of showing a mark. The result is "" both for a missing row and for a single
  // column that is NULL.
  std::string Row(const std::string& columns) {
    return dc_->Value("SELECT CONCAT_WS('|', " + columns +
                      ") FROM tarko_office.tarko_datacenter_online_etl WHERE hospcode = '" +
                      dc_->code() + "'");
  }

  // Waits for the row to read `expected`; the heartbeat runs on its own thread.
  bool RowBecomes(const std::string& columns, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Polls every 20 ms and gives up after 60 seconds, so a slow server delays the test but a
      // missing heartbeat can't hang it.
      if (Row(columns) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  CycleDatacenter* dc_ = nullptr;
  workerbase::BaseRemoteClient client_;
};

TEST_F(HeartbeatIntegration, WritesTheRowAtStartAndAgainAfterThePeriod) {
  // The mutex guards tables, which the test changes while the heartbeat is running. Both are
  // declared before heartbeat and so outlive it, as its callback holds references to them.
  Mutex mutex;
  RunningTables tables{3, {"patient", "ovst", "ipt"}};
  TAgentUpdateStatusThread heartbeat(&client_);
  heartbeat.SetHospitalCode(dc_->code());
  heartbeat.SetGatewayIpAddress("127.0.0.1");
  heartbeat.SetGatewayPort(dc_->cdsPort());
  heartbeat.SetETLVersion("1.0.0.1");
  heartbeat.SetPeriodMs(300);
  heartbeat.SetRunningTables([&] {
    MutexLock lock(mutex);
    return tables;
  });
  heartbeat.Start();

  const std::string columns =
      "gateway_ip_address, gateway_port, etl_ip_address, etl_version, running_thread_count, "
      "current_table_list";
  const std::string port = std::to_string(dc_->cdsPort());
  ASSERT_TRUE(RowBecomes(columns, "127.0.0.1|" + port + "|127.0.0.1|1.0.0.1|3|patient,ovst,ipt"))
      << Row(columns);
  // Keeps the row's id from the first heartbeat. If a later one deleted and inserted the row
  // instead of editing it, the comparison at the end would see a new id.
  const std::string id = Row("tarko_datacenter_online_etl_id");
  EXPECT_NE(Row("last_alive_datetime"), "");

  {
    MutexLock lock(mutex);
    tables = {1, {"ovst"}};
  }
  ASSERT_TRUE(RowBecomes("running_thread_count, current_table_list", "1|ovst")) << Row(columns);
  // Stops the heartbeat before the last checks, so the id and the row count are read with no
  // further writes under way.
  heartbeat.Stop();
  // Later heartbeats edit the unit's one row.
  EXPECT_EQ(Row("tarko_datacenter_online_etl_id"), id);
  EXPECT_EQ(dc_->Value("SELECT COUNT(*) FROM tarko_office.tarko_datacenter_online_etl WHERE "
                       "hospcode = '" +
                       dc_->code() + "'"),
            "1");
}

TEST_F(HeartbeatIntegration, NoHospitalCodeWritesNothing) {
  TAgentUpdateStatusThread heartbeat(&client_);
  heartbeat.SetPeriodMs(10);
  heartbeat.Start();
  // Nothing has asked the thread to stop, so this returns only if the thread ends by itself. One
  // that kept beating would hang here.
  heartbeat.WaitFor();  // ends at once without a code
  EXPECT_EQ(Row("hospcode"), "");
}

}  // namespace
}  // namespace tarko::status
