/*
 * Checks how the sync thread's remote operations behave over the remote functions when answers are
 * missing, broken, late or refused. The proxy plays scripted answers, the fake clock records
 * pauses instead of sleeping, and the recorder keeps the status lines. Two outcomes are told
 * apart: a lost call is followed by a pause and repeated within limits that depend on the
 * operation, while an error answered by the server, or a refusal, ends the operation at its first
 * request. Pauses add up over a test, whereas requests can be cleared between steps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/rtc_client.h"
#include "dataaccess/remote/sample_packets.h"
#include "sync/failure_class.h"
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
  void SetUp() override {
    port_ = proxy_.Start();
    thread_.RtcClient().Configure(testkit::SettingsFor(port_));
    thread_.RtcClient().SetClock(&clock_);
    thread_.FHospitalCode = "10669";
    thread_.CurrentDWTableName = "ovst";
    // Gives the rewrites a line to go to; the clear after it removes that line from the record, so
    // the tests count from nothing.
    thread_.ShowStatus("I", "start");  // the line the thread's rewrites go to
    status_.Clear();
  }

  std::vector<std::string> Rewrites() { return status_.Texts(false); }

  FaultProxy proxy_;
  int port_ = 0;
  FakeRetryClock clock_;
  StatusRecorder status_;
  TTarkoDWSyncThread thread_{dataaccess::ConnectionSettings{}, &status_, nullptr};
};

TEST_F(RemoteFunctionTransportTest, ReadRetriesUnansweredCallsAfterAPauseAndSendsItsParameters) {
  proxy_.Script({FaultProxy::Answer(WireValue::Null()), FaultProxy::Status(503),
                 FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  const auto p = thread_.OpenDWRemoteData("select * from ovst");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->rowCount(), 2u);
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(2, 1000));
  // Two failures but one line: the null answer only pauses, while the 503 also rewrites the line.
  ASSERT_EQ(Rewrites().size(), 1u);
  EXPECT_EQ(Rewrites()[0], "ovst:Error : HTTP 503: refused by the test proxy");
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].function, "GetCDSDB");
  EXPECT_EQ(seen[2].params,
            (std::vector<std::string>{"10669", "select * from ovst", "dw_10669", ""}));

  proxy_.ClearRequests();
  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  EXPECT_TRUE(thread_.OpenDatacenterRemoteData("select 1").has_value());
  EXPECT_EQ(proxy_.Requests().at(0).params.at(2), "datacenter");
}

TEST_F(RemoteFunctionTransportTest, UnreachableSelectShowsErrorsEachSecondForTenMinutes) {
  proxy_.Stop();
  // The leading spaces don't keep the statement from being treated as a select, which goes on past
  // its first round.
  EXPECT_FALSE(thread_.CallGetCDSDB("dw_10669", "  select * from ovst").has_value());
  const auto pauses = clock_.Pauses();
  // Rounds of 11 calls follow each other until more than 600000 ms have passed.
  EXPECT_EQ(pauses.size(), 601u);
  EXPECT_EQ(pauses, std::vector<int>(601, 1000));
  const auto lines = Rewrites();
  ASSERT_EQ(lines.size(), 601u);
  EXPECT_TRUE(lines[0].starts_with("ovst:Error : ")) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("ovst:Error : ").size());
}

TEST_F(RemoteFunctionTransportTest, NonSelectEndsAfterOneRound) {
  // calls counts requests at the proxy, pauses those of the clock. Null answers fill the round of
  // 11, each with its pause; a dropped call costs one pause and the good second answer none; an
  // answer that came but can't be read ends the operation after one pause.
  const struct {
    const char* what;
    std::vector<FaultProxy::Action> script;
    size_t calls;
    size_t pauses;
  } cases[] = {
      // An answer that is not a dataset text: one line, one pause, no repeat.
      {"unreadable answer", {FaultProxy::Answer(WireValue::String("Query OK"))}, 1, 1},
      {"integer answer", {FaultProxy::Answer(WireValue::Integer(1))}, 1, 1},
      {"eleven null answers",
       std::vector<FaultProxy::Action>(11, FaultProxy::Answer(WireValue::Null())), 11, 11},
      {"dropped then read",
       {FaultProxy::Drop(), FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))},
       2,
       1},
  };
  for (const auto& c : cases) {
    proxy_.ClearRequests();
    proxy_.Script(c.script);
    // The clock's list is not cleared between cases, so each is measured as a difference.
    const size_t pausesBefore = clock_.Pauses().size();
    // A statement returns quietly when its round is used up, where the update in the next test
    // throws.
    thread_.ExecDWRemoteSQL("", "delete from ovst where vn='1'");
    EXPECT_EQ(proxy_.Requests().size(), c.calls) << c.what;
    EXPECT_EQ(clock_.Pauses().size() - pausesBefore, c.pauses) << c.what;
  }
  EXPECT_TRUE(Rewrites().at(0).starts_with("ovst:Error : ")) << Rewrites().at(0);
}

TEST_F(RemoteFunctionTransportTest, UpdateGivesUpAfterElevenFailedCalls) {
  proxy_.SetDefault(FaultProxy::Answer(WireValue::Null()));
  try {
    thread_.ApplyDWRemoteUpdates("select * from ovst", testkit::SamplePacket());
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Too many error : operation abort");
  }
  EXPECT_EQ(proxy_.Requests().size(), 11u);
  // The eleventh failure pauses too, before the error is thrown.
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(11, 1000));

  proxy_.ClearRequests();
  proxy_.Script({FaultProxy::Drop(), FaultProxy::Answer(WireValue::Integer(5))});
  // The answered integer is returned as it is. One dropped call adds one pause to the 11 above.
  EXPECT_EQ(thread_.CallUpdateCDSDB("datacenter", "select * from t", testkit::SamplePacket()), 5);
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(12, 1000));
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].function, "UpdateCDSDB");
  ASSERT_EQ(seen[1].params.size(), 6u);
  // The sixth parameter is left out of the exact comparison because the delta key is not known
  // beforehand; only its form is checked.
  EXPECT_EQ(std::vector<std::string>(seen[1].params.begin(), seen[1].params.begin() + 5),
            (std::vector<std::string>{"10669", "select * from t", "datacenter",
                                      testkit::SampleDatasetText(), ""}));
  // The retry carries the delta key of the lost try.
  EXPECT_TRUE(wire::IsValidDeltaKey(seen[1].params[5])) << seen[1].params[5];
  EXPECT_EQ(seen[0].params, seen[1].params);
}

// The gateway's answer to a statement is the same the next time: every operation raises it at
// once, with the table, the statement's first words and the server's words, and asks only once.
TEST_F(RemoteFunctionTransportTest, AnsweredErrorsAreRaisedAtOnceAndNeverRepeated) {
  const std::string collations = "Illegal mix of collations for operation 'concat_ws'";
  const struct {
    const char* what;
    std::function<void()> operation;
    std::string line;
  } cases[] = {
      {"read", [&] { thread_.OpenDWRemoteData("select crc32(concat_ws('#', a, b)) from ovst"); },
       "ovst : select crc32(concat_ws('#', a, b)) from ovst : " + collations},
      {"value read", [&] { thread_.GetDWRemoteValue("select count(*) as cc from patient"); },
       "ovst : select count(*) as cc from patient : " + collations},
      {"statement", [&] { thread_.ExecDWRemoteSQL("", "delete from etl_table_resume_list"); },
       "ovst : delete from etl_table_resume_list : " + collations},
      {"update",
       [&] { thread_.ApplyDWRemoteUpdates("select * from ovst", testkit::SamplePacket()); },
       "Delta to ovst : " + collations},
  };
  // A default instead of a script: an unwanted repeat would get the same answer and show up in the
  // request count.
  proxy_.SetDefault(FaultProxy::Answer(WireValue::Exception(collations)));
  for (const auto& c : cases) {
    proxy_.ClearRequests();
    status_.Clear();
    try {
      c.operation();
      ADD_FAILURE() << "no error: " << c.what;
    } catch (const AnsweredError& e) {
      EXPECT_EQ(e.what(), c.line) << c.what;
    }
    EXPECT_EQ(proxy_.Requests().size(), 1u) << c.what;
    const auto lines = status_.Events();
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back().kind, "E") << c.what;
    EXPECT_EQ(lines.back().text, c.line) << c.what;
  }
  EXPECT_TRUE(clock_.Pauses().empty());

  // A long statement is cut after its first words.
  try {
    // Six words are kept, split at blanks: select and the five names a to e, then "...". The crc32
    // statement above has exactly six such words and is shown whole.
    thread_.OpenDWRemoteData("select a, b, c, d, e, f, g, h from ovst where x = 1");
  } catch (const AnsweredError& e) {
    EXPECT_EQ(std::string(e.what()), "ovst : select a, b, c, d, e, ... : " + collations);
  }

  // A refused unit: the gateway's reason, no repetition either.
  proxy_.ClearRequests();
  proxy_.SetDefault(FaultProxy::Status(401));
  EXPECT_THROW(thread_.GetDWRemoteValue("select now() as cc"), UnitRefusedError);
  EXPECT_THROW(thread_.CallUpdateCDSDB("datacenter", "select * from t", testkit::SamplePacket()),
               UnitRefusedError);
  EXPECT_EQ(proxy_.Requests().size(), 2u);
  EXPECT_TRUE(clock_.Pauses().empty());
}

TEST_F(RemoteFunctionTransportTest, ValueReadReportsFailuresThenConnectionOk) {
  // The eleven nulls use up the first round. "show tables" is no select, so the read gives up
  // there, and the value read reports one error, pauses and starts again. The twelfth answer then
  // gives the value 1 and the line "Connection OK."
  std::vector<FaultProxy::Action> script(11, FaultProxy::Answer(WireValue::Null()));
  script.push_back(FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText())));
  proxy_.Script(script);
  const Value v = thread_.GetDWRemoteValue("show tables");
  EXPECT_EQ(std::get<int64_t>(v), 1);
  const std::string prefix =
      "RTC:127.0.0.1:" + std::to_string(port_) + ":Get remote sql data error : ";
  const auto events = status_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "E");
  EXPECT_EQ(events[0].text, prefix + "No data packet returned [show tables]");
  EXPECT_EQ(events[1].kind, "I");
  EXPECT_EQ(events[1].text, "Connection OK.");
  // Each null answer paused, and the value read paused once more before its second round.
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(12, 1000));
}

TEST_F(RemoteFunctionTransportTest, ValueReadOfAnEmptyResultIsNull) {
  packet::DataPacket empty = testkit::SamplePacket();
  // The fields stay and only the rows go: this is a valid answer, so it gives null after a single
  // request, with no retry.
  empty.clearRows();
  proxy_.Script({FaultProxy::Answer(WireValue::String(packet::PacketToDatasetText(empty)))});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(thread_.GetDWRemoteValue("SHOW tables")));
  EXPECT_EQ(proxy_.Requests().size(), 1u);
  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()))});
  EXPECT_EQ(std::get<int64_t>(thread_.GetDWRemoteValueOnce("select id from t")), 1);
}

TEST_F(RemoteFunctionTransportTest, TerminationStopsTheEndlessValueRead) {
  proxy_.Stop();
  // The server stays down, so Terminate is what ends this read. The callback runs inside the 30th
  // pause, and the value read's own pause makes 31.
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

TEST_F(RemoteFunctionTransportTest, AStopEndsACallWhoseAnswerStalls) {
  proxy_.Script({FaultProxy::Answer(WireValue::String(testkit::SampleDatasetText()), 5000)});
  // Stops only once the request has reached the proxy, so the stop falls into the 5000 ms wait for
  // the answer and not before the call.
  std::thread stopper([this] {
    while (proxy_.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    thread_.Terminate();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread_.OpenDWRemoteData("select * from ovst").has_value());
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  // Well before the answer would have come; nothing is asked again.
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  EXPECT_EQ(proxy_.Requests().size(), 1u);
}

TEST_F(RemoteFunctionTransportTest, RealPauseLastsASecond) {
  // With the fake clock taken away, the client pauses in real time.
  thread_.RtcClient().SetClock(nullptr);
  proxy_.Script({FaultProxy::Answer(WireValue::String("not a dataset text"))});
  const auto start = std::chrono::steady_clock::now();
  thread_.ExecDWRemoteSQL("", "delete from t");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // One unreadable answer means one pause of 1000 ms. The lower bound allows 10 ms for timer
  // rounding, and the upper one leaves room for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(990));
  EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace tarko::sync
