/*
 * Pins down how the sync thread retries, pauses and reports when remote function calls go wrong.
 * The tests script a proxy's answers or stop it, call the thread, and then compare the requests
 * seen, the pauses taken and the status lines written. A lost connection or unreadable answer
 * costs a one-second pause and a line, while a remote exception or null is repeated at once.
 * Eleven calls form a round, and the kind of statement decides what follows a failed one. Scripts
 * must be set before the call they serve, and pauses add up over a whole test.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/rtc_client.h"
#include "dataaccess/remote/sample_packets.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"
#include "wire/delta_key.h"

namespace tarko::sync {
namespace {

using testkit::FakeRetryClock;
using testkit::FaultProxy;
using wire::WireValue;

class RemoteFunctionTransportTest : public ::testing::Test {
 protected:
  // The proxy has to start first, since its port goes into the client settings. ShowStatus leaves
  // a line for errors to rewrite, and Clear then drops its event so that tests see only what they
  // cause themselves.
  void SetUp() override {
    port_ = proxy_.Start();
    thread_.RtcClient().Configure(testkit::SettingsFor(port_));
    thread_.RtcClient().SetClock(&clock_);
    thread_.FHospitalCode = "10669";
    thread_.CurrentDWTableName = "ovst";
    thread_.ShowStatus("I", "start");  // the line the thread's rewrites go to
    status_.Clear();
  }

  std::vector<std::string> Rewrites() { return status_.Texts(false); }

  FaultProxy proxy_;
  int port_ = 0;
  FakeRetryClock clock_;
  StatusRecorder status_;
  // The thread comes last because it uses the clock and the recorder above, and is thus destroyed
  // before them. The null pointer means there is no DataSnap connection, so these tests stay on
  // remote functions.
  TTarkoDWSyncThread thread_{dataaccess::ConnectionSettings{}, &status_, nullptr};
};

// An exception and a null answer are both failures of the remote side: the third call follows
// without a pause, and no error line appears.
TEST_F(RemoteFunctionTransportTest, ReadRetriesRemoteFailuresAtOnceAndSendsItsParameters) {
  proxy_.Script({FaultProxy::Answer(WireValue::Exception("boom")),
                 FaultProxy::Answer(WireValue::Null()),
                 FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  const auto p = thread_.OpenDWRemoteData("select * from ovst");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->rowCount(), 2u);
  EXPECT_TRUE(clock_.Pauses().empty());
  EXPECT_TRUE(Rewrites().empty());
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].function, "GetCDSDB");
  // The third parameter names the database: "dw_" plus the unit code for warehouse reads, and
  // plain "datacenter" for the read further down.
  EXPECT_EQ(seen[2].params,
            (std::vector<std::string>{"10669", "select * from ovst", "dw_10669", ""}));

  proxy_.ClearRequests();
  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  EXPECT_TRUE(thread_.OpenDatacenterRemoteData("select 1").has_value());
  EXPECT_EQ(proxy_.Requests().at(0).params.at(2), "datacenter");
}

TEST_F(RemoteFunctionTransportTest, UnreachableSelectShowsErrorsEachSecondForTenMinutes) {
  proxy_.Stop();
  // The leading blanks matter: the statement must still be recognized as a select, because other
  // statements stop after one round of eleven calls.
  EXPECT_FALSE(thread_.CallGetCDSDB("dw_10669", "  select * from ovst").has_value());
  const auto pauses = clock_.Pauses();
  // Rounds of 11 calls follow each other until more than 600000 ms have passed.
  EXPECT_EQ(pauses.size(), 601u);
  EXPECT_EQ(pauses, std::vector<int>(601, 1000));
  const auto lines = Rewrites();
  ASSERT_EQ(lines.size(), 601u);
  EXPECT_TRUE(lines[0].starts_with("ovst:Error : ")) << lines[0];
  // The line must carry a reason after the prefix, not just the prefix.
  EXPECT_GT(lines[0].size(), std::string("ovst:Error : ").size());
}

TEST_F(RemoteFunctionTransportTest, NonSelectEndsAfterOneRound) {
  // Each case gives the requests and pauses expected of one statement. Eleven null answers use up
  // the round without a pause, so 11 and 0; a dropped answer costs one pause before the second
  // call succeeds, so 2 and 1.
  const struct {
    const char* what;
    std::vector<FaultProxy::Action> script;
    size_t calls;
    size_t pauses;
  } cases[] = {
      // An answer that is not a dataset text: one line, one pause, no repeat.
      {"unreadable answer", {FaultProxy::Answer(WireValue::String("Query OK"))}, 1, 1},
      {"integer answer", {FaultProxy::Answer(WireValue::Integer(1))}, 1, 1},
      {"eleven exceptions",
       std::vector<FaultProxy::Action>(11, FaultProxy::Answer(WireValue::Null())), 11, 0},
      {"dropped then read",
       {FaultProxy::Drop(), FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))},
       2,
       1},
  };
  for (const auto& c : cases) {
    proxy_.ClearRequests();
    proxy_.Script(c.script);
    // The clock keeps its list across the cases, so each case is measured as the growth since this
    // point.
    const size_t pausesBefore = clock_.Pauses().size();
    thread_.ExecDWRemoteSQL("", "delete from ovst where vn='1'");
    EXPECT_EQ(proxy_.Requests().size(), c.calls) << c.what;
    EXPECT_EQ(clock_.Pauses().size() - pausesBefore, c.pauses) << c.what;
  }
  EXPECT_TRUE(Rewrites().at(0).starts_with("ovst:Error : ")) << Rewrites().at(0);
}

// Unlike a read, an update that fails a whole round throws, so the caller learns that the rows
// were not confirmed.
TEST_F(RemoteFunctionTransportTest, UpdateGivesUpAfterElevenFailedCalls) {
  // The default answer serves every request that has no script, so the test does not depend on how
  // many calls are made.
  proxy_.SetDefault(FaultProxy::Answer(WireValue::Null()));
  try {
    thread_.ApplyDWRemoteUpdates("select * from ovst", testkit::SamplePacket());
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Too many error : operation abort");
  }
  EXPECT_EQ(proxy_.Requests().size(), 11u);
  EXPECT_TRUE(clock_.Pauses().empty());

  proxy_.ClearRequests();
  // One drop and then the integer 5: the call must return that integer after a single pause.
  proxy_.Script({FaultProxy::Drop(), FaultProxy::Answer(WireValue::Integer(5))});
  EXPECT_EQ(thread_.CallUpdateCDSDB("datacenter", "select * from t", testkit::SamplePacket()), 5);
  EXPECT_EQ(clock_.Pauses(), std::vector<int>{1000});
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].function, "UpdateCDSDB");
  ASSERT_EQ(seen[1].params.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(seen[1].params.begin(), seen[1].params.begin() + 5),
            (std::vector<std::string>{"10669", "select * from t", "datacenter",
                                      testkit::SampleDatasetText(), ""}));
  // The retry carries the delta key of the lost try.
  EXPECT_TRUE(wire::IsValidDeltaKey(seen[1].params[5])) << seen[1].params[5];
  // Comparing the complete lists shows that the retry is identical to the lost try; a key
  // generated anew for each call would fail here.
  EXPECT_EQ(seen[0].params, seen[1].params);
}

// The eleven exceptions fill a round with no pauses inside it. One second then passes before the
// next round, whose first call is the twelfth request and succeeds.
TEST_F(RemoteFunctionTransportTest, SelectRefusedForAWholeRoundPausesBeforeTheNextRound) {
  std::vector<FaultProxy::Action> script(11, FaultProxy::Answer(WireValue::Exception("x")));
  script.push_back(FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText())));
  proxy_.Script(script);
  EXPECT_TRUE(thread_.OpenDWRemoteData("select * from ovst").has_value());
  EXPECT_EQ(proxy_.Requests().size(), 12u);
  EXPECT_EQ(clock_.Pauses(), std::vector<int>{1000});
  EXPECT_TRUE(Rewrites().empty());
}

// Since "show tables" is not a select, the read gives up after eleven calls. The value read then
// reports the error, pauses once and reads again, and the success is announced because an error
// had been shown.
TEST_F(RemoteFunctionTransportTest, ValueReadReportsFailuresThenConnectionOk) {
  std::vector<FaultProxy::Action> script(11, FaultProxy::Answer(WireValue::Exception("x")));
  script.push_back(FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText())));
  proxy_.Script(script);
  const Value v = thread_.GetDWRemoteValue("show tables");
  // The value is the first cell of the sample's first row.
  EXPECT_EQ(std::get<int64_t>(v), 1);
  const std::string prefix =
      "RTC:127.0.0.1:" + std::to_string(port_) + ":Get remote sql data error : ";
  const auto events = status_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "E");
  EXPECT_EQ(events[0].text, prefix + "No data packet returned [show tables]");
  EXPECT_EQ(events[1].kind, "I");
  EXPECT_EQ(events[1].text, "Connection OK.");
  EXPECT_EQ(clock_.Pauses(), std::vector<int>{1000});
}

// A result without rows is a valid answer, not a failure: one request is made and the value is
// null. Clearing the rows keeps the field definitions, so the text still reads as a dataset.
TEST_F(RemoteFunctionTransportTest, ValueReadOfAnEmptyResultIsNull) {
  packet::DataPacket empty = testkit::SamplePacket();
  empty.clearRows();
  proxy_.Script({FaultProxy::Answer(WireValue::String(packet::PacketToDatasetText(empty)))});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(thread_.GetDWRemoteValue("SHOW tables")));
  EXPECT_EQ(proxy_.Requests().size(), 1u);
  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  EXPECT_EQ(std::get<int64_t>(thread_.GetDWRemoteValueOnce("select id from t")), 1);
}

TEST_F(RemoteFunctionTransportTest, TerminationStopsTheEndlessValueRead) {
  proxy_.Stop();
  // Stopping from inside the pause callback fixes the moment, in the third round (calls 23 to 33),
  // and needs no second thread whose timing could vary.
  clock_.OnPause([this](size_t n) {
    if (n == 30) thread_.Terminate();
  });
  EXPECT_TRUE(std::holds_alternative<std::monostate>(thread_.GetDWRemoteValue("select 1")));
  // The read ends its round; the value read reports it once (its pause ends at once) and stops.
  EXPECT_EQ(clock_.Pauses().size(), 31u);
  // Once asked to stop, nothing more is sent.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(thread_.GetDWRemoteValue("select 1")));
  EXPECT_EQ(clock_.Pauses().size(), 31u);
}

TEST_F(RemoteFunctionTransportTest, RealPauseLastsASecond) {
  // A null clock brings back real waiting. The one unreadable answer costs exactly one pause, so
  // the elapsed time shows its true length.
  thread_.RtcClient().SetClock(nullptr);
  proxy_.Script({FaultProxy::Answer(WireValue::String("not a dataset text"))});
  const auto start = std::chrono::steady_clock::now();
  thread_.ExecDWRemoteSQL("", "delete from t");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound allows for slight timer inaccuracy and the upper one for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(990));
  EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace tarko::sync
