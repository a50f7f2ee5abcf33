/*
 * Drives the sync thread's remote reads, updates and statements over a DataSnap connection and
 * checks the status lines shown, the pauses a fake clock recorded and the requests the proxy saw.
 * The fixture's tests set the proxy's behaviour first, then call the thread, then compare. A
 * connect that succeeds at once writes two lines, so the text of a failure after it is found at
 * index 2. The last test uses its own objects: two engine threads share one connection while the
 * test's own thread plays the main loop that shows their lines.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "common/globals.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/packet/dataset_text.h"
#include "dataaccess/remote/datasnap_connection.h"
#include "dataaccess/remote/fake_retry_clock.h"
#include "dataaccess/remote/fault_proxy.h"
#include "dataaccess/remote/sample_packets.h"
#include "sync/failure_class.h"
#include "sync/remote_status_recorder.h"
#include "sync/tarko_dw_sync_thread.h"
#include "wire/delta_key.h"

namespace tarko::sync {
namespace {

using testkit::FakeRetryClock;
using testkit::FaultProxy;
using testkit::SettingsFor;
using wire::WireValue;

const std::string kHyphens(53, '-');

// DataSnap reads get the dataset text compressed; the remote function tests send the same sample
// text plain.
WireValue CompressedSample() {
  return WireValue::String(packet::CompressPacketString(testkit::SampleDatasetText()));
}

class DataSnapTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = proxy_.Start();
    connection_.Configure(SettingsFor(port_));
    connection_.SetClock(&clock_);
    thread_.FHospitalCode = "10669";
    thread_.FUseDatacenterXELibrary = true;
  }

  // Members are destroyed from the last to the first, so this order lets the recorder and the
  // connection outlive thread_, and the clock outlive the connection; all three were handed out by
  // address.
  FaultProxy proxy_;
  int port_ = 0;
  FakeRetryClock clock_;
  StatusRecorder status_;
  remote::DataSnapConnection connection_;
  TTarkoDWSyncThread thread_{dataaccess::ConnectionSettings{}, &status_, &connection_};
};

TEST_F(DataSnapTransportTest, ConnectRetriesEverySecondUntilTheServerIsBack) {
  proxy_.Stop();
  clock_.OnPause([this](size_t n) {
    // Pauses count from 1: the server returns during the third pause, so the fourth try succeeds
    // after three failures.
    if (n == 3) proxy_.Start(port_);
  });
  thread_.ConnectDataSnap();
  const auto lines = status_.Texts(true);
  // One opening line, three failures of two lines each and the success line: 1 + 3 * 2 + 1 = 8.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Initiate datasnap connection");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[1 + 2 * i].starts_with("Datasnap connection error : ")) << lines[1 + 2 * i];
    EXPECT_EQ(lines[2 + 2 * i], kHyphens);
  }
  EXPECT_EQ(lines[7], "Datasnap connection successful");
  EXPECT_EQ(clock_.Pauses(), std::vector<int>(3, 1000));
  status_.Clear();
  thread_.ConnectDataSnap();  // already open: nothing to say
  EXPECT_TRUE(status_.Events().empty());
}

TEST_F(DataSnapTransportTest, ReadOfAnEmptyAnswerFailsAndIsRepeated) {
  proxy_.Script(
      {FaultProxy::Answer(WireValue::String("")), FaultProxy::Answer(CompressedSample())});
  const auto p = thread_.OpenDWRemoteData("select * from ovst");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(std::get<std::string>(p->value(0, 1)), testkit::kThaiName);
  const auto lines = status_.Texts(true);
  // connect, the failed pass, reconnect after the close.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[2].ends_with(" [select * from ovst]")) << lines[2];
  EXPECT_EQ(lines[3], kHyphens);
  EXPECT_EQ(lines[4], "Initiate datasnap connection");
  EXPECT_EQ(clock_.Pauses(), std::vector<int>{1000});
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].function, "GetClientDatasetCompressStringDB");
  EXPECT_EQ(seen[1].params, (std::vector<std::string>{"dw_10669", "select * from ovst"}));
}

TEST_F(DataSnapTransportTest, UpdateCarriesTheStatementAndRetriesUntilAccepted) {
  // A 503 leaves the delta unanswered, so it is sent again. The integer answer is the number of
  // rows not applied, so 0 ends the update and 2 further down raises an error.
  proxy_.Script({FaultProxy::Status(503), FaultProxy::Answer(WireValue::Integer(0))});
  thread_.ApplyDatacenterRemoteUpdates("select * from etl_send_log", testkit::SamplePacket());
  const auto lines = status_.Texts(true);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "HTTP 503: refused by the test proxy");
  EXPECT_EQ(lines[3], kHyphens);
  const auto seen = proxy_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].function, "UpdateClientDatasetCompressStringDB");
  EXPECT_EQ(seen[1].params.at(0), "datacenter");
  const auto sent = packet::DatasetTextToPacket(packet::DecompressPacketString(seen[1].params[1]));
  EXPECT_EQ(sent.commandText, "select * from etl_send_log");
  EXPECT_EQ(sent.packet.rowCount(), 2u);
  // One delta key across the retries; the next delta has its own. Rows the gateway could not
  // apply are an error line naming the table.
  ASSERT_EQ(seen[1].params.size(), 3u);
  EXPECT_TRUE(wire::IsValidDeltaKey(seen[1].params[2])) << seen[1].params[2];
  EXPECT_EQ(seen[0].params, seen[1].params);
  proxy_.Script({FaultProxy::Answer(WireValue::Integer(2))});
  EXPECT_THROW(
      thread_.ApplyDWRemoteUpdates("select * from ovst where vn = '1'", testkit::SamplePacket()),
      AnsweredError);
  EXPECT_NE(proxy_.Requests().at(2).params.at(2), seen[1].params[2]);
  // CurrentDWTableName is not set in this test; the expected name is the one in the delta's
  // statement.
  EXPECT_EQ(status_.Texts(true).back(), "Delta to ovst : 2 row(s) not applied at the datacenter");
  EXPECT_EQ(status_.Events().back().kind, "E");
}

TEST_F(DataSnapTransportTest, AnsweredErrorsAreRaisedOnceWithTheStatement) {
  thread_.CurrentDWTableName = "ovst";
  proxy_.SetDefault(FaultProxy::Answer(WireValue::Exception("Unknown column 'x'")));
  EXPECT_THROW(thread_.OpenDWRemoteData("select x from ovst"), AnsweredError);
  EXPECT_THROW(thread_.ApplyDWRemoteUpdates("select * from ovst", testkit::SamplePacket()),
               AnsweredError);
  EXPECT_EQ(proxy_.Requests().size(), 2u);
  EXPECT_TRUE(clock_.Pauses().empty());
  EXPECT_EQ(status_.Texts(true).at(2), "ovst : select x from ovst : Unknown column 'x'");
  proxy_.SetDefault(FaultProxy::Status(401));
  // A 401 concerns the unit rather than the statement, so it has its own error type. The total
  // goes from 2 to 3: one request for this call too.
  EXPECT_THROW(thread_.GetDWRemoteValue("select 1"), UnitRefusedError);
  EXPECT_EQ(proxy_.Requests().size(), 3u);
}

TEST_F(DataSnapTransportTest, ExecFailsOnceWithoutRetry) {
  proxy_.Script({FaultProxy::Answer(WireValue::Exception("Table 'x' doesn't exist"))});
  EXPECT_THROW(thread_.ExecDWRemoteSQL("", "delete from x"), AnsweredError);
  const auto lines = status_.Texts(true);
  ASSERT_EQ(lines.size(), 4u);
  // Here the server's words come first and the statement follows in brackets, unlike the reads'
  // form of table, statement, words.
  EXPECT_EQ(lines[2], "Table 'x' doesn't exist [delete from x]");
  EXPECT_EQ(lines[3], kHyphens);
  EXPECT_EQ(proxy_.Requests().size(), 1u);
  EXPECT_EQ(proxy_.Requests()[0].function, "ExecuteSQLDB");
}

TEST_F(DataSnapTransportTest, ValueReadFailureLineAndRecovery) {
  // A corrupt answer, then a good one: one XE line rewritten into the thread's last line.
  proxy_.Script(
      {FaultProxy::Answer(WireValue::String("junk")), FaultProxy::Answer(CompressedSample())});
  thread_.ShowStatus("I", "start");
  EXPECT_EQ(std::get<int64_t>(thread_.GetDWRemoteValue("select id from t")), 1);
  // The read itself retries (and reports) inside; the value read sees one clean pass.
  EXPECT_TRUE(status_.Texts(false).empty());
}

// A front end's main thread: runs the hand-overs of status lines, and between them refreshes
// its display, which may only try the lock.
class PumpedStatusView : public StatusView {
 public:
  // Called on an engine thread. The captured references stay valid because RunInMain returns only
  // after the task has run. Ids start at 1, the size after the first push.
  LineId AddStatusLine(const StatusLine& line) override {
    LineId id = 0;
    RunInMain([&] {
      lines_.push_back(line.text);
      id = lines_.size();
    });
    return id;
  }
  void RewriteStatusLine(LineId, const StatusLine&) override {}

  // The main loop; returns when stop is set.
  void Run(const std::atomic<bool>& stop) {
    while (!stop) {
      std::function<void()> task;
      {
        MutexLock lock(mutex_);
        // The 2 ms limit keeps the loop turning without tasks, so it can refresh the display and
        // notice stop. After a timeout the queue may be empty, hence the check that follows.
        cv_.wait_for(mutex_, std::chrono::milliseconds(2),
                     [this]() TARKO_REQUIRES(mutex_) { return !tasks_.empty(); });
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
      }
      // Run after mutex_ is released, so other threads can queue tasks while this one works.
      if (task) task();
      int count = 0;
      std::vector<std::string> tables;
      (TryReadCurrentTables(count, tables) ? refreshed : skipped)++;
    }
  }
  std::atomic<int> refreshed{0};
  std::atomic<int> skipped{0};
  std::vector<std::string> lines_;  // main thread only

 private:
  // Queues f and blocks until the main loop has run it. A call from the thread inside Run would
  // wait for itself, and one made after Run has returned would never wake.
  void RunInMain(std::function<void()> f) {
    std::promise<void> done;
    {
      MutexLock lock(mutex_);
      tasks_.push_back([&] {
        f();
        done.set_value();
      });
    }
    cv_.notify_one();
    done.get_future().wait();
  }
  Mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> tasks_ TARKO_GUARDED_BY(mutex_);
};

TEST(DataSnapHandOver, StatusLinesUnderTheLockNeverDeadlockTheMainThread) {
  FaultProxy proxy;
  const int port = proxy.Start();
  proxy.Stop();  // server down: the first reader retries under the lock, posting lines
  FakeRetryClock clock;
  remote::DataSnapConnection connection(SettingsFor(port));
  connection.SetClock(&clock);
  PumpedStatusView view;
  clock.OnPause([&](size_t n) {
    // The first reader pauses holding the lock: the main thread's refresh must find it busy
    // (and skip) while the hand-overs of status lines go on.
    if (n == 1) {
      // Waits at most about 30 s (30000 steps of 1 ms), half the watchdog's limit.
      for (int i = 0; i < 30000 && view.skipped == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (n == 5) {
      proxy.SetDefault(FaultProxy::Answer(CompressedSample()));
      proxy.Start(port);
    }
  });
  TTarkoDWSyncThread a(dataaccess::ConnectionSettings{}, &view, &connection);
  TTarkoDWSyncThread b(dataaccess::ConnectionSettings{}, &view, &connection);
  for (auto* t : {&a, &b}) {
    t->FHospitalCode = "10669";
    t->FUseDatacenterXELibrary = true;
  }
  std::atomic<bool> stop{false};
  // The reads run on threads of their own because this thread must be in view.Run: each added
  // status line waits for it.
  auto readers = std::async(std::launch::async, [&] {
    auto ra = std::async(std::launch::async, [&] { return a.OpenDWRemoteData("select 1"); });
    auto rb = std::async(std::launch::async, [&] { return b.OpenDWRemoteData("select 2"); });
    const bool ok = ra.get().has_value() && rb.get().has_value();
    stop = true;
    return ok;
  });
  std::thread watchdog([&] {
    if (readers.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "deadlock: the engine threads never finished";
      // Stuck threads can't be joined, so a normal end would hang in destructors; the process is
      // left at once.
      std::_Exit(1);
    }
  });
  view.Run(stop);
  // Joined before get(), which would invalidate the future the watchdog is waiting on.
  watchdog.join();
  EXPECT_TRUE(readers.get());
  EXPECT_GT(view.skipped.load(), 0);  // the refresh ran while a reader held the lock
  // The opening line and five failures of two lines each make 11.
  EXPECT_GE(view.lines_.size(), 11u);
  EXPECT_EQ(clock.Pauses().size(), 5u);  // the other reader waited its turn, no failures
}

}  // namespace
}  // namespace tarko::sync
