#include "common/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/diagnostic_log.h"

namespace tarko {
namespace {

using namespace std::chrono_literals;

// Runs until told to stop, sleeping as long as it is allowed.
class Sleeper : public WorkerThread {
 public:
  Sleeper() : WorkerThread("sleeper") {}

 protected:
  void Execute() override {
    while (SleepUnlessTerminated(3600 * 1000)) {
    }
  }
};

// A leaf that owns its stop: destroying it while it runs is safe.
class OwnedSleeper : public Sleeper {
 public:
  ~OwnedSleeper() override { Stop(); }
};

TEST(WorkerThreadTest, FreeOnTerminateDeletesItselfAfterExecuteReturns) {
  struct Done {
    std::promise<bool> deleted;
  } done;
  class SelfDeleting : public WorkerThread {
   public:
    explicit SelfDeleting(Done& d) : d_(d) {}
    ~SelfDeleting() override { d_.deleted.set_value(executed_); }

   protected:
    void Execute() override { executed_ = true; }

   private:
    Done& d_;
    bool executed_ = false;
  };
  auto* t = new SelfDeleting(done);
  t->SetFreeOnTerminate(true);
  auto deleted = done.deleted.get_future();
  t->Start();
  ASSERT_EQ(deleted.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(deleted.get());  // deleted only after Execute() ran
}

TEST(WorkerThreadTest, EscapedExceptionReachesTheDiagnosticLogWithTheThreadName) {
  class Throwing : public WorkerThread {
   public:
    Throwing() : WorkerThread("etl-heartbeat") {}

   protected:
    void Execute() override { throw std::runtime_error("disk full"); }
  };
  diag::Enable("worker_thread_test");
  ::testing::internal::CaptureStderr();
  Throwing t;
  t.Start();
  t.WaitFor();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(t.Finished());
  EXPECT_NE(log.find("Thread etl-heartbeat : unhandled exception : disk full"), std::string::npos)
      << log;
}

TEST(WorkerThreadTest, StopWakesASleepingThreadAndALeafMayStopItselfWhenDestroyed) {
  auto stopped = std::async(std::launch::async, [] {
    Sleeper a;
    a.Start();
    a.Stop();
    EXPECT_TRUE(a.Finished());
    OwnedSleeper b;
    b.Start();  // destroyed while running: its own destructor stops it
  });
  // An hour's sleep ends at once; a hang here is the fault.
  EXPECT_EQ(stopped.wait_for(30s), std::future_status::ready);
}

TEST(WorkerThreadTest, WakeEndsAWaitForNewsButNotAPlainSleep) {
  // Two hour-long waits for news, then an hour-long plain sleep.
  class Waiter : public WorkerThread {
   public:
    std::atomic<int> ended{0};
    std::atomic<bool> inPlainSleep{false};

   protected:
    void Execute() override {
      while (ended < 2 && SleepUntilWoken(3600 * 1000)) ++ended;
      inPlainSleep = true;
      SleepUnlessTerminated(3600 * 1000);
      ++ended;
    }
  };
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return done();
  };
  Waiter t;
  t.Start();
  // A wake that comes before the wait has begun is kept: that wait ends at once.
  for (int expected = 1; expected <= 2; ++expected) {
    t.Wake();
    ASSERT_TRUE(waitFor([&] { return t.ended == expected; }));  // a hang here is the fault
  }
  ASSERT_TRUE(waitFor([&] { return t.inPlainSleep.load(); }));
  t.Wake();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(t.ended, 2);
  t.Stop();
  EXPECT_EQ(t.ended, 3);
}

TEST(WorkerThreadTest, SecondStartIsRefused) {
  Sleeper t;
  t.Start();
  EXPECT_THROW(t.Start(), std::logic_error);
  t.Stop();
}

// A sleeper that says when its Execute() has begun.
class AnnouncingSleeper : public WorkerThread {
 public:
  AnnouncingSleeper() : WorkerThread("sleeper") {}
  std::promise<void> running;

 protected:
  void Execute() override {
    running.set_value();
    while (SleepUnlessTerminated(3600 * 1000)) {
    }
  }
};

TEST(WorkerThreadDeathTest, DestroyingARunningThreadAbortsWithItsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AnnouncingSleeper t;
        auto running = t.running.get_future();
        t.Start();
        // Destroyed before its thread reached Execute(), the thread would call a pure virtual
        // method instead of reaching the destructor's own message.
        running.wait();
      },
      "WorkerThread sleeper destroyed while running: call Stop\\(\\) before destroying it");
}

}  // namespace
}  // namespace tarko
