// Deltas whose answer is lost after the gateway committed them: the agent's own retry loop sends
// them again with the same delta key, and the real gateway applies each exactly once, on tables
// with and without a primary key, over both transports.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/failure_class.h"
#include "sync/gateway_process.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"
#include "sync/test_delta_rows.h"

namespace tarko::sync {
namespace {

using packet::DataPacket;
using packet::Value;
using testkit::FaultProxy;
using Cells = DeltaCells;

// Non-ASCII bytes that Rows must return byte for byte, so a character set conversion that alters
// them shows up as a mismatch.
const std::string kThai = "\xca\xc7\xd1\xca\xb4\xd5";
// Each column of this table is nullable and there is no key, so it can hold identical rows and a
// row can only be found by its values.
constexpr const char* kKeyless = "e2e_keyless";

// Puts one proxy in front of each of the gateway's two ports and points a real engine thread at
// them. A test calls Use first to choose the transport, builds a delta from the table's Shape,
// sends it through ApplyLosingAnswers and then compares what Rows reads back and what the status
// recorder caught.
class DeltaRetryIntegration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GatewayProcess* gw = GatewayProcess::instance;
    // A gateway that is absent or not ready is passed over quietly here, and SetUp reports the one
    // that did not start for each test.
    if (gw == nullptr || !gw->ready) return;
    gw->AddTable(kKeyless,
                 "CREATE TABLE e2e_keyless (vn VARCHAR(13) NULL, hn VARCHAR(9) NULL, note "
                 "VARCHAR(100) NULL, amount DECIMAL(10,2) NULL) DEFAULT CHARSET=tis620");
  }

  void SetUp() override {
    TARKO_REQUIRE_LOCAL_SERVER();
    gw_ = GatewayProcess::instance;
    ASSERT_TRUE(gw_->ready) << "the gateway did not start";
    rtcPort_ = rtcProxy_.Start();
    dsPort_ = dsProxy_.Start();
  }

  // An engine thread of the unit that reaches the gateway through the proxies.
  void Use(bool dataSnap) {
    // Both transports are configured on every call and the flag alone selects one, so a test can
    // switch between them on the same thread object.
    thread_.FHospitalCode = gw_->code;
    thread_.FUseDatacenterXELibrary = dataSnap;
    thread_.RtcClient().Configure(gw_->Settings(rtcPort_));
    thread_.RtcClient().SetClock(&clock_);
    connection_.Configure(gw_->Settings(dsPort_));
    connection_.SetClock(&clock_);
    thread_.ShowStatus("I", "start");
  }

  // Follows the flag set by Use, so scripts and counts concern the transport in use only after Use
  // has run.
  FaultProxy& Proxy() { return thread_.FUseDatacenterXELibrary ? dsProxy_ : rtcProxy_; }

  DataPacket Shape(const std::string& table) {
    // The limit of 0 brings back the column layout without rows. If the read gives nothing, the
    // expectation fails and an empty packet is returned, so the optional is not dereferenced.
    auto p = thread_.OpenDWRemoteData("select * from " + table + " limit 0");
    EXPECT_TRUE(p.has_value());
    return p ? *p : DataPacket{};
  }

  std::vector<Value> Row(const DataPacket& shape, const Cells& cells) const {
    return DeltaRow(shape, gw_->code, cells);
  }
  static DataPacket Delta(const DataPacket& shape) { return EmptyDelta(shape); }
  void Add(DataPacket& d, uint8_t status, const DataPacket& shape, const Cells& cells) const {
    AddDeltaRow(d, status, Row(shape, cells));
  }

  // Original row, then the modified row with a new note (other fields unchanged).
  static void AddNoteEdit(DataPacket& d, const DataPacket& shape, std::vector<Value> original,
                          const std::string& note) {
    auto o = d.appendRow(packet::kRecOriginal);
    for (const Value& v : original) o.set(v);
    o.finish();
    auto w = d.appendRow(packet::kRecModified);
    for (const auto& f : shape.fields) {
      if (f.name == "note") {
        w.set(Value(note));
      } else {
        // One cell is written per field in shape order, so an untouched field is marked as
        // unchanged instead of being skipped.
        w.setUnchanged();
      }
    }
    w.finish();
  }

  // Applies the delta with the first `drops` answers lost after the gateway committed.
  void ApplyLosingAnswers(const std::string& table, const DataPacket& delta, int drops) {
    // Each scripted action forwards the request and drops the answer. With drops = 2 the gateway
    // receives the delta three times: two tries whose answers are lost and a third that is
    // answered.
    Proxy().Script(
        std::vector<FaultProxy::Action>(static_cast<size_t>(drops), FaultProxy::ForwardThenDrop()));
    // The proxy lives through all the loop passes of a test, so tries are counted as a difference.
    // If the apply throws, the exception leaves before the comparison.
    const int before = Proxy().ForwardedCount();
    thread_.ApplyDWRemoteUpdates("select * from " + table, delta);
    EXPECT_EQ(Proxy().ForwardedCount() - before, drops + 1) << "every try reached the gateway";
  }

  // vn|hn|note|amount of every row, sorted.
  std::vector<std::string> Rows(const std::string& table) {
    // Sorting by all four columns makes the result independent of storage order, so it can be
    // compared with a fixed list; identical rows stay as separate lines.
    auto p = thread_.OpenDWRemoteData("select vn, hn, note, amount from " + table +
                                      " order by vn, hn, note, amount");
    EXPECT_TRUE(p.has_value());
    std::vector<std::string> out;
    for (size_t r = 0; p && r < p->rowCount(); ++r) {
      std::string line;
      for (size_t f = 0; f < 4; ++f) {
        line +=
            (p->cellState(r, f) == packet::CellState::Null ? "NULL"
                                                           : packet::ValueToText(p->value(r, f)));
        if (f < 3) line += "|";
      }
      out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> FailedRowLines() {
    std::vector<std::string> out;
    for (const auto& e : status_.Events()) {
      if (e.text.find("not applied") != std::string::npos) out.push_back(e.text);
    }
    return out;
  }

  GatewayProcess* gw_ = nullptr;
  // The target ports are read while the fixture is constructed, before SetUp runs, so the gateway
  // instance must exist by then.
  FaultProxy rtcProxy_{"127.0.0.1", GatewayProcess::instance->cdsPort};
  FaultProxy dsProxy_{"127.0.0.1", GatewayProcess::instance->datasnapPort};
  int rtcPort_ = 0;
  int dsPort_ = 0;
  testkit::FakeRetryClock clock_;
  StatusRecorder status_;
  remote::DataSnapConnection connection_;
  // Declared last because it is given pointers to the recorder and the connection: members are
  // destroyed in reverse order, so the thread goes before what it points to.
  TTarkoDWSyncThread thread_{dataaccess::ConnectionSettings{}, &status_, &connection_};
};

TEST_F(DeltaRetryIntegration, LostAnswersAfterCommitLeaveEveryRowExactlyOnce) {
  struct Case {
    bool dataSnap;
    int drops;
    bool keyed;
  };
  std::vector<Case> cases;
  // Two transports, three numbers of lost answers and two tables make 12 cases.
  for (bool dataSnap : {false, true})
    for (int drops : {1, 2, 10})
      for (bool keyed : {true, false}) cases.push_back({dataSnap, drops, keyed});

  for (const Case& c : cases) {
    const std::string table = c.keyed ? "e2e_visit" : kKeyless;
    SCOPED_TRACE((c.dataSnap ? "DataSnap, " : "remote functions, ") + table + ", " +
                 std::to_string(c.drops) + " lost answer(s)");
    Use(c.dataSnap);
    // The cases share the two tables, so each one starts by emptying its own.
    thread_.ExecDWRemoteSQL("", "delete from " + table);
    const DataPacket shape = Shape(table);

    // Inserts; the key-less table gets two identical rows, as a hospital table may hold.
    DataPacket inserts = Delta(shape);
    Add(inserts, packet::kRecInserted, shape, {"V1", "001", kThai, "12.50"});
    // Empty cells stand for NULL, which is why this row is expected back as V2|NULL|NULL|NULL.
    Add(inserts, packet::kRecInserted, shape, {"V2", {}, {}, {}});
    Add(inserts, packet::kRecInserted, shape, {"V3", "003", "x", "0.05"});
    if (!c.keyed) Add(inserts, packet::kRecInserted, shape, {"V3", "003", "x", "0.05"});
    ApplyLosingAnswers(table, inserts, c.drops);
    std::vector<std::string> expected = {"V1|001|" + kThai + "|12.50", "V2|NULL|NULL|NULL",
                                         "V3|003|x|0.05"};
    if (!c.keyed) expected.push_back("V3|003|x|0.05");
    EXPECT_EQ(Rows(table), expected);

    // An edit and deletes; on the key-less table one of the two identical rows goes.
    DataPacket changes = Delta(shape);
    AddNoteEdit(changes, shape, Row(shape, {"V1", "001", kThai, "12.50"}), "edited");
    Add(changes, packet::kRecDeleted, shape, {"V2", {}, {}, {}});
    // On the key-less table this matches two identical rows and must remove one. With one lost
    // answer the delete arrives twice, and applying it again would take the second row too,
    // leaving only the edited V1.
    Add(changes, packet::kRecDeleted, shape, {"V3", "003", "x", "0.05"});
    ApplyLosingAnswers(table, changes, c.drops);
    expected = {"V1|001|edited|12.50"};
    if (!c.keyed) expected.push_back("V3|003|x|0.05");
    EXPECT_EQ(Rows(table), expected);
    // A repeat that was really applied again would find V2 already gone, so an unexpected "not
    // applied" line would also betray a double apply.
    EXPECT_EQ(FailedRowLines(), std::vector<std::string>{});
  }
}

TEST_F(DeltaRetryIntegration, TwoDeltasWithTheSameContentAreBothApplied) {
  for (bool dataSnap : {false, true}) {
    SCOPED_TRACE(dataSnap ? "DataSnap" : "remote functions");
    Use(dataSnap);
    thread_.ExecDWRemoteSQL("", std::string("delete from ") + kKeyless);
    const DataPacket shape = Shape(kKeyless);
    DataPacket inserts = Delta(shape);
    Add(inserts, packet::kRecInserted, shape, {"R1", "1", "same", "1.00"});
    thread_.ApplyDWRemoteUpdates(std::string("select * from ") + kKeyless, inserts);
    // The same packet is sent by a second call, which also loses an answer. Two rows must remain:
    // one would mean that equal content was mistaken for a retry, three that the retry itself was
    // applied.
    ApplyLosingAnswers(kKeyless, inserts, 1);
    EXPECT_EQ(Rows(kKeyless), (std::vector<std::string>{"R1|1|same|1.00", "R1|1|same|1.00"}));
  }
}

TEST_F(DeltaRetryIntegration, RowsTheGatewayCouldNotApplyAreOneErrorLineWithTheFirstCount) {
  for (bool dataSnap : {false, true}) {
    SCOPED_TRACE(dataSnap ? "DataSnap" : "remote functions");
    status_.Clear();
    Use(dataSnap);
    thread_.ExecDWRemoteSQL("", std::string("delete from ") + kKeyless);
    const DataPacket shape = Shape(kKeyless);
    // The table was just emptied, so neither delete finds its row and the count is 2.
    DataPacket deletes = Delta(shape);
    Add(deletes, packet::kRecDeleted, shape, {"GONE", "1", "a", "1.00"});
    Add(deletes, packet::kRecDeleted, shape, {"GONE", "2", "b", "2.00"});
    // Refused rows fail the delta (and so its table), once, with the count of the first try.
    EXPECT_THROW(ApplyLosingAnswers(kKeyless, deletes, 2), AnsweredError);
    // Three tries still give a single line. The count survives the lost answers, but the gateway's
    // reason is not in the text, unlike in the answered case below.
    EXPECT_EQ(FailedRowLines(),
              (std::vector<std::string>{
                  "Delta to e2e_keyless : 2 row(s) not applied at the datacenter"}));
    // Answered at once, without losing it: the gateway's reason comes with the count.
    status_.Clear();
    Proxy().Script({FaultProxy::Forward()});
    EXPECT_THROW(thread_.ApplyDWRemoteUpdates(std::string("select * from ") + kKeyless, deletes),
                 AnsweredError);
    EXPECT_EQ(FailedRowLines(),
              (std::vector<std::string>{"Delta to e2e_keyless : 2 row(s) not applied at the "
                                        "datacenter : Row not found in `e2e_keyless`"}));
  }
}

}  // namespace
}  // namespace tarko::sync
