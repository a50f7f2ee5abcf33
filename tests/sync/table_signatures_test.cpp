// The remote signature's repetition without a server: it pauses between tries and leaves when the
// thread is asked to stop.
#include <gtest/gtest.h>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using testkit::FakeRetryClock;
using testkit::FaultProxy;

TEST(RemoteTableChecksum, AFailingDatacenterIsAskedAgainUntilTheThreadStops) {
  FaultProxy proxy;
  const int port = proxy.Start();
  proxy.SetDefault(FaultProxy::Status(503));
  FakeRetryClock clock;
  StatusRecorder status;
  TTarkoDWSyncThread thread(dataaccess::ConnectionSettings{}, &status, nullptr);
  thread.RtcClient().Configure(testkit::SettingsFor(port));
  thread.RtcClient().SetClock(&clock);
  thread.FHospitalCode = "10669";
  thread.CurrentDWTableName = "ovst";
  thread.ShowStatus("I", "start");
  // Many rounds of the transport's own retries: the signature loop itself repeats them.
  clock.OnPause([&](size_t n) {
    if (n == 1500) thread.Terminate();
  });
  std::string checksum = "x";
  thread.GetRemoteTableChecksum("ovst", "vn,hn", checksum);
  EXPECT_EQ(checksum, "");
  EXPECT_EQ(clock.Pauses().size(), 1500u);
  EXPECT_EQ(status.Texts(false).back(), "ovst:Remote ovst (vn,hn) Checksum = ");
}

}  // namespace
}  // namespace tarko::sync
