// The window's modes, its two operator settings, the refresh timer and the label texts.
#include "shell/window/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <locale>
#include <mutex>
#include <thread>

#include "common/globals.h"
#include "shell/window/header_bar.h"
#include "shell/window/info_panel.h"
#include "shell/window/label_text.h"
#include "shell/window/qt_test_app.h"

namespace tarko::window {
namespace {

using testing::PumpUntil;

class MainFormTest : public testing::QtTest {
 protected:
  void TearDown() override {
    RecursiveMutexLock lock(GlobalSyncLock);
    GlobalCurrentTableSyncCount = 0;
    GlobalCurrentTableList.clear();
    GlobalMaxTableSyncCount = 3;
    LowServerLoadEnabled = true;
  }
};

std::vector<std::string> LineTexts(StatusListModel& model) {
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row) texts.push_back(model.Line(row).text);
  return texts;
}

TEST_F(MainFormTest, ModesDecideTrayIconExitButtonAndNoTrayLine) {
  // The first two fields are the input, the other three the expected outcome.
  struct Case {
    bool windowMode;
    bool trayAvailable;
    bool trayIcon;
    bool exitShown;
    bool noTrayLine;
  };
  const Case cases[] = {
      {false, true, true, false, false},  // default: tray mode
      {true, true, false, true, false},   // START_FULLSCREEN=Y
      {true, false, false, true, false},  // window mode asked for anyway
      {false, false, false, true, true},  // no tray on the desktop: window mode, and a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.windowMode << c.trayAvailable);
    TMainForm form({.windowMode = c.windowMode, .trayAvailable = c.trayAvailable});
    EXPECT_EQ(form.TrayMode(), c.trayIcon);
    EXPECT_EQ(form.BottomPanel()->isVisibleTo(&form), c.exitShown);
    const std::vector<std::string> lines = LineTexts(form.StatusLines());
    // The line must be in the list exactly when tray mode was wanted but there is no tray; asking
    // for window mode gives no such line.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), kNoTrayLine) != lines.end(), c.noTrayLine);
    if (c.trayIcon) {
      QStringList menu;
      for (QAction* action : form.TrayMenu()->actions())
        menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
      EXPECT_EQ(menu, (QStringList{"Show", "Hide", "-", "Quit"}));
    }
  }
}

TEST_F(MainFormTest, LayoutAsTheOperatorKnowsIt) {
  TMainForm form({.windowMode = true});
  EXPECT_EQ(form.windowTitle(), "Tarko Datacenter Synchronize Agent");
  EXPECT_EQ(form.Header()->Caption(), " Tarko Datacenter Synchronize agent XE Release 13.1");
  form.Header()->AppendToCaption(" [10669]");
  EXPECT_EQ(form.Header()->Caption(),
            " Tarko Datacenter Synchronize agent XE Release 13.1 [10669]");
  EXPECT_EQ(form.StatusListView()->columnWidth(0), 150);
  EXPECT_EQ(form.StatusListView()->columnWidth(2), 400);
  // These are the placeholders from before any refresh; the refresh test relies on them to tell
  // whether a label was touched.
  EXPECT_EQ(form.Info()->DWGatewayLabel->text(), "-----");
  EXPECT_EQ(form.Info()->DataInLabel->text(), "0.0");
  EXPECT_FALSE(form.AgentProgressBar()->isVisibleTo(&form));
  EXPECT_EQ(form.AgentProgressBar()->size(), QSize(260, 15));
  EXPECT_EQ(form.ExitButton()->text(), "Exit");
}

TEST_F(MainFormTest, TrayModeHidesOnFirstShowAndCloseOnlyHides) {
  TMainForm form({.windowMode = false, .trayAvailable = true});
  form.show();
  // The window may hide itself in a later event, so events are processed until it has.
  ASSERT_TRUE(PumpUntil([&] { return form.isHidden(); }));
  // The automatic hiding applies to the first show, so a later one from the tray must stay
  // visible.
  form.ShowFromTray();
  ASSERT_TRUE(form.isVisible());
  EXPECT_FALSE(form.close());    // the close request is refused ...
  EXPECT_TRUE(form.isHidden());  // ... and the window hidden instead

  // Window mode stays open on the first show, yet a close request is refused and hides the window
  // there too.
  TMainForm windowed({.windowMode = true});
  windowed.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(windowed.isVisible());
  EXPECT_FALSE(windowed.close());
  EXPECT_TRUE(windowed.isHidden());
}

TEST_F(MainFormTest, SettingsWriteTheProcessValues) {
  // Both globals are set before the form exists: the spin box must start from the first, while the
  // second is overwritten on the first show.
  GlobalMaxTableSyncCount = 7;
  LowServerLoadEnabled = false;
  TMainForm form({.windowMode = true});
  EXPECT_EQ(form.Info()->MaxThreadSpinEdit->value(), 7);
  form.show();  // the first show takes the check box's state
  EXPECT_TRUE(LowServerLoadEnabled);

  // The stored count is kept within 1 to 25, so 0 becomes 1 and 26 becomes 25, while both limits
  // pass unchanged.
  const struct {
    int typed;
    int stored;
  } values[] = {{12, 12}, {0, 1}, {26, 25}, {25, 25}, {1, 1}};
  for (const auto& v : values) {
    form.Info()->MaxThreadSpinEdit->setValue(v.typed);
    EXPECT_EQ(GlobalMaxTableSyncCount, v.stored) << v.typed;
  }
  form.Info()->LowServerLoadCheck->setChecked(false);
  EXPECT_FALSE(LowServerLoadEnabled);
  form.Info()->LowServerLoadCheck->setChecked(true);
  EXPECT_TRUE(LowServerLoadEnabled);
}

TEST_F(MainFormTest, ExitAndQuitRunTheExitAction) {
  TMainForm form({.windowMode = false, .trayAvailable = true});
  int exits = 0;
  form.SetExitAction([&] { ++exits; });
  // The button is not shown in tray mode, but a click from code still reaches its handler.
  form.ExitButton()->click();
  form.TrayMenu()->actions().last()->trigger();  // "Quit"
  EXPECT_EQ(exits, 2);
}

TEST_F(MainFormTest, RefreshShowsThreadsAndTablesOnlyWhenTheLockIsFree) {
  TMainForm form({.windowMode = true});
  status::TrafficTotals totals;
  totals.AddIn(1536);
  totals.AddOut(2048);
  form.SetTrafficTotals(&totals);
  {
    RecursiveMutexLock lock(GlobalSyncLock);
    GlobalCurrentTableSyncCount = 2;
    GlobalCurrentTableList = {"ovst", "patient"};
  }

  // An engine thread holds the lock: the refresh does not wait, the thread labels stay.
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  std::thread holder([&] {
    RecursiveMutexLock syncLock(GlobalSyncLock);
    std::unique_lock lock(m);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  form.Refresh();
  EXPECT_EQ(form.Info()->RunningThreadLabel->text(), "0.0");
  EXPECT_EQ(form.Info()->CurrentTableListLabel->text(), "-----");
  EXPECT_EQ(form.Info()->DataInLabel->text(), TrafficLabelText(1536));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  holder.join();

  form.Refresh();
  EXPECT_EQ(form.Info()->RunningThreadLabel->text(), "2");
  EXPECT_EQ(form.Info()->CurrentTableListLabel->text(), "ovst,patient");
  EXPECT_EQ(form.Info()->DataOutLabel->text(), TrafficLabelText(2048));
}

// A monetary locale with a symbol and grouping, so the label shows both.
struct DollarPunct : std::moneypunct<char> {
  char do_decimal_point() const override { return '.'; }
  char do_thousands_sep() const override { return ','; }
  // The grouping string holds a character of value 3, not the digit, and means groups of three
  // digits.
  std::string do_grouping() const override { return "\3"; }
  std::string do_curr_symbol() const override { return "$"; }
  // The symbol comes first, with no space before the amount, giving "$1.50".
  pattern do_pos_format() const override { return {{symbol, sign, none, value}}; }
};

TEST_F(MainFormTest, TrafficAndTableLabelTexts) {
  // The locale takes over the facet and deletes it with its last copy, so the bare new does not
  // leak.
  const std::locale dollars(std::locale::classic(), new DollarPunct);
  // Amounts are in units of 1024 bytes: 1536 / 1024 = 1.50.
  EXPECT_EQ(TrafficLabelText(1536, dollars), "$1.50 K");
  EXPECT_EQ(TrafficLabelText(0, dollars), "$0.00 K");
  // The extra 512 bytes are half a unit, and the seven-digit amount exercises grouping twice.
  EXPECT_EQ(TrafficLabelText(int64_t{1024} * 1234567 + 512, dollars), "$1,234,567.50 K");
  EXPECT_EQ(TrafficLabelText(1536, std::locale::classic()), "1.50 K");
  // A locale with no monetary format at all still shows the amount.
  struct NoMoneyPunct : std::moneypunct<char> {
    // The pattern has no value field, so formatting by it alone would leave the amount out.
    pattern do_pos_format() const override { return {{none, none, none, none}}; }
  };
  EXPECT_EQ(TrafficLabelText(1536, std::locale(std::locale::classic(), new NoMoneyPunct)),
            "1.50 K");

  EXPECT_EQ(CommaText({}), "");
  EXPECT_EQ(CommaText({"ovst"}), "ovst");
  // An item with a blank, comma or quote is put in quotes, and a quote inside it is doubled; plain
  // items stay bare.
  EXPECT_EQ(CommaText({"ovst", "my table", "a,b", "q\"t"}), "ovst,\"my table\",\"a,b\",\"q\"\"t\"");
}

// Engine threads that post lines, progress and traffic while holding GlobalSyncLock, against a
// refresh timer that fires as often as it can: every worker must get through. Should they get
// stuck, a watchdog closes the hand-over after a generous bound so the test fails instead of
// hanging (the GUI thread itself may be the one stuck).
TEST_F(MainFormTest, RefreshTimerAndHandOversNeverDeadlock) {
  TMainForm form({.windowMode = true, .refreshIntervalMs = 0});
  status::TrafficTotals totals;
  form.SetTrafficTotals(&totals);
  constexpr int kWorkers = 4;
  constexpr int kRounds = 300;
  std::mutex m;
  std::condition_variable allFinished;
  int finished = 0;  // guarded by m
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        RecursiveMutexLock lock(GlobalSyncLock);
        ++GlobalCurrentTableSyncCount;
        GlobalCurrentTableList.push_back("t" + std::to_string(w));
        form.StatusView().AddLine("I", "worker " + std::to_string(w));
        form.UpdateProgressBar({i, kRounds, true});
        form.ShowDataIn(totals.AddIn(100));
        --GlobalCurrentTableSyncCount;
        GlobalCurrentTableList.pop_back();
      }
      std::lock_guard lock(m);
      ++finished;
      allFinished.notify_all();
    });
  }
  bool stuck = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (allFinished.wait_for(lock, std::chrono::seconds(120), [&] { return finished == kWorkers; }))
      return;
    stuck = true;
    lock.unlock();
    form.CloseHandOver();
  });
  PumpUntil(
      [&] {
        std::lock_guard lock(m);
        return finished == kWorkers;
      },
      std::chrono::minutes(10));
  for (auto& t : workers) t.join();
  watchdog.join();
  ASSERT_FALSE(stuck) << "workers stuck on the hand-over";
  EXPECT_EQ(form.StatusLines().rowCount(), kWorkers * kRounds);
  form.Refresh();
  EXPECT_EQ(form.Info()->RunningThreadLabel->text(), "0");
  EXPECT_EQ(form.Info()->DataInLabel->text(), TrafficLabelText(kWorkers * kRounds * 100));
}

}  // namespace
}  // namespace tarko::window
