/*
 * Checks how a worker thread has a step run in the GUI thread. The worker blocks in Run until the
 * event loop has run the step, the step has thrown, or Close releases it. The test thread plays
 * the GUI thread, so it must process events before joining a worker; joining first would leave
 * both waiting.
 */
#include "shell/window/gui_hand_over.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "shell/window/qt_test_app.h"

namespace tarko::window {
namespace {

using testing::PumpUntil;

class GuiHandOverTest : public testing::QtTest {
 protected:
  QObject gui_;
  // Declared after gui_, so it is destroyed before the object it points to.
  GuiHandOver handOver_{&gui_};
};

TEST_F(GuiHandOverTest, WorkerStepRunsInGuiThreadAndWorkerWaitsForIt) {
  QThread* stepThread = nullptr;
  // Atomic because the GUI thread polls it while the worker runs; the plain variables are read
  // after the join.
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    ran = handOver_.Run([&] { stepThread = QThread::currentThread(); });
    returned = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(stepThread, gui_.thread());
}

TEST_F(GuiHandOverTest, GuiThreadStepRunsAtOnce) {
  bool ran = false;
  // No events are processed here, so a queued step would never run.
  EXPECT_TRUE(handOver_.Run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(GuiHandOverTest, StepErrorReachesTheWorker) {
  std::atomic<bool> returned{false};
  std::string caught;
  std::thread worker([&] {
    try {
      handOver_.Run([] { throw std::runtime_error("label gone"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    returned = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(caught, "label gone");
}

// A worker waiting on a GUI thread that no longer runs its event loop is released by Close, and
// the step it posted never runs afterwards.
TEST_F(GuiHandOverTest, CloseReleasesWaitingWorkerAndDropsItsStep) {
  std::atomic<bool> returned{false};
  bool stepRan = false;
  bool result = true;
  std::thread worker([&] {
    result = handOver_.Run([&] { stepRan = true; });
    returned = true;
  });
  while (handOver_.WaitingWorkers() == 0) std::this_thread::yield();
  handOver_.Close();  // no event processed since the worker posted
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
  // Gives any event left over from the dropped step a chance to run.
  QCoreApplication::processEvents();
  EXPECT_FALSE(stepRan);
  // Once closed, Run refuses even a call from the GUI thread itself.
  EXPECT_FALSE(handOver_.Run([&] { stepRan = true; }));
  EXPECT_FALSE(stepRan);
}

}  // namespace
}  // namespace tarko::window
