#include <gtest/gtest.h>

#include <thread>

#include "common/globals.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/sample_packets.h"
#include "dataaccess/remote/transport_error.h"
#include "wire/delta_key.h"
#include "workerbase/base_remote_client.h"

namespace tarko::workerbase {
namespace {

using testkit::FakeRetryClock;
using testkit::FaultProxy;
using wire::WireValue;

class BaseRemoteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting the proxy yields its port, so this has to come before the settings are built.
    port_ = proxy_.Start();
    BaseRemoteSettings s;
    s.datacenter = testkit::SettingsFor(port_);
    s.publicAddressHost = "127.0.0.1";
    // First and last port are equal, which leaves one address server to try and makes its attempts
    // countable.
    s.publicAddressPortFirst = s.publicAddressPortLast = addressProxy_.Start();
    client_.Configure(s);
    client_.Client().SetClock(&clock_);
  }

  FaultProxy proxy_;
  FaultProxy addressProxy_;
  int port_ = 0;
  FakeRetryClock clock_;
  // Declared last and so destroyed first, while the clock it points to and the proxies still
  // exist.
  BaseRemoteClient client_;
};

TEST_F(BaseRemoteClientTest, GetCDSReadsTheDatasetText) {
  proxy_.Script({FaultProxy::Answer(WireValue::Null()),
                 FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  const auto p = client_.CallGetCDS("select id, name from t");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->rowCount(), 2u);
  EXPECT_EQ(std::get<std::string>(p->value(0, 1)), testkit::kThaiName);
  EXPECT_EQ(clock_.Pauses(), std::vector<int>{3000});  // a null answer is tried again later
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].function, "GetCDS");
  EXPECT_EQ(seen[1].params, std::vector<std::string>{"select id, name from t"});
  EXPECT_EQ(seen[1].auth.unit, "10669");  // this client authenticates too

  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  EXPECT_EQ(std::get<int64_t>(client_.GetCDSValue("select id from t")), 1);
}

TEST_F(BaseRemoteClientTest, GetCDSGivesUpQuietlyAfterElevenAttempts) {
  // An answered error, or a refused unit, is the same answer next time: asked once only.
  for (const FaultProxy::Action& answer :
       {FaultProxy::Answer(WireValue::Exception("no such table")), FaultProxy::Status(401)}) {
    proxy_.ClearRequests();
    proxy_.SetDefault(answer);
    EXPECT_FALSE(client_.CallGetCDS("select 1").has_value());
    EXPECT_EQ(proxy_.Requests().size(), 1u);
  }
  EXPECT_TRUE(clock_.Pauses().empty());

  proxy_.Stop();
  EXPECT_FALSE(client_.CallGetCDS("select 1").has_value());
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(11, 3000));

  proxy_.Start(port_);
  proxy_.SetDefault(FaultProxy::Answer(WireValue::String("not a dataset text")));
  EXPECT_FALSE(client_.CallGetCDS("select 1").has_value());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(client_.GetCDSValue("select 1")));
}

TEST_F(BaseRemoteClientTest, UpdateCDSAbortsAfterElevenFailures) {
  proxy_.Script({FaultProxy::Answer(WireValue::Null()), FaultProxy::Answer(WireValue::Integer(4))});
  EXPECT_EQ(client_.CallUpdateCDS(testkit::SamplePacket(), "select * from t"), 4);
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].function, "UpdateCDS");
  EXPECT_EQ(seen[1].params.at(1), testkit::SampleDatasetText());
  // The retry repeats the delta key, so a gateway that applied the first try does not again.
  ASSERT_EQ(seen[1].params.size(), 3u);
  EXPECT_TRUE(wire::IsValidDeltaKey(seen[1].params[2])) << seen[1].params[2];
  EXPECT_EQ(seen[0].params, seen[1].params);

  proxy_.ClearRequests();
  proxy_.SetDefault(FaultProxy::Answer(WireValue::Exception("Unknown column 'x'")));
  try {
    client_.CallUpdateCDS(testkit::SamplePacket(), "select * from t");
    ADD_FAILURE() << "no error";
  } catch (const remote::RemoteError& answered) {
    EXPECT_STREQ(answered.what(), "Unknown column 'x'");
  }
  EXPECT_EQ(proxy_.Requests().size(), 1u);

  proxy_.Stop();
  try {
    client_.CallUpdateCDS(testkit::SamplePacket(), "select * from t");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Too many error : operation abort");
  }
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(12, 3000));  // the null answer's, then 11
  // The lock was released on the way out.
  std::thread other([] {
    std::unique_lock lock(BaseRemoteLock, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
  });
  other.join();
}

TEST_F(BaseRemoteClientTest, PublicAddressThenBackToTheDatacenter) {
  addressProxy_.Script({FaultProxy::Answer(WireValue::Null()), FaultProxy::Drop(),
                        FaultProxy::Answer(WireValue::String("203.0.113.7"))});
  std::string address = "unchanged";
  client_.RequestMyIPAddress(address);
  EXPECT_EQ(address, "203.0.113.7");
  EXPECT_EQ(addressProxy_.Requests().size(), 3u);
  EXPECT_EQ(addressProxy_.Requests()[0].function, "GetMyIPAddress");

  addressProxy_.SetDefault(FaultProxy::Answer(WireValue::Exception("x")));
  client_.RequestMyIPAddress(address);
  EXPECT_EQ(address, "203.0.113.7");
  EXPECT_EQ(addressProxy_.Requests().size(), 7u);  // four more attempts, then nothing
  // Every failed attempt waits before the next port is tried.
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(6, 1000));

  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  EXPECT_TRUE(client_.CallGetCDS("select 1").has_value());
  EXPECT_EQ(proxy_.Requests().size(), 1u);
  EXPECT_EQ(client_.Client().Settings().port, std::to_string(port_));
}

TEST(BaseRemoteClientDefaults, DatacenterPortIs8099) {
  EXPECT_EQ(BaseRemoteSettings{}.datacenter.port, "8099");
  // Both ends belong to the range, as the fixture reaches its server with first equal to last;
  // 9001 to 9020 are twenty ports.
  EXPECT_EQ(BaseRemoteSettings{}.publicAddressPortFirst, 9001);
  EXPECT_EQ(BaseRemoteSettings{}.publicAddressPortLast, 9020);
}

}  // namespace
}  // namespace tarko::workerbase
