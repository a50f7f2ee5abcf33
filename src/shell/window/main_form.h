// TMainForm: the agent's only window. It shows the status lines the workers write, the data
// traffic, the running per-table threads and the tables being synchronized, and holds the two
// operator settings of the engine. Engine threads reach it only through its views (status
// lines, progress bar, traffic labels), each a synchronous hand-over to the GUI thread.
//
// Tray mode (default): tray icon with "Show", "Hide", "Quit"; the window hides when first shown
// and on every close request; no "Exit" button. Window mode (START_FULLSCREEN=Y, or a desktop
// without a system tray): no tray icon, the window stays visible, "Exit" is shown.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

#include "shell/window/gui_hand_over.h"
#include "shell/window/qt_status_view.h"
#include "shell/window/status_list_model.h"
#include "status/progress_view.h"
#include "status/traffic_view.h"

class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTreeView;

namespace tarko::window {

class HeaderBar;
class InfoPanel;

inline constexpr char kWindowCaption[] = "Tarko Datacenter Synchronize Agent";
inline constexpr char kNoTrayLine[] = "No system tray on this desktop: window mode is used";
inline constexpr int kTimerIntervalMs = 1000;

struct MainFormOptions {
  bool windowMode = false;    // START_FULLSCREEN is "Y"
  bool trayAvailable = true;  // the desktop has a system tray
  int refreshIntervalMs = kTimerIntervalMs;
  int startupDelayMs = kTimerIntervalMs;
};

class TMainForm : public QMainWindow, public status::ProgressView, public status::TrafficView {
 public:
  explicit TMainForm(const MainFormOptions& options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Views for the engine; valid as long as the window.
  QtStatusView& StatusView() { return *statusView_; }
  void UpdateProgressBar(const status::ProgressState& state) override;
  void ShowDataIn(int64_t totalBytes) override;
  void ShowDataOut(int64_t totalBytes) override;

  // The totals the refresh timer shows; none: the traffic labels stay as they are.
  void SetTrafficTotals(const status::TrafficTotals* totals) { trafficTotals_ = totals; }
  // Enables the one-shot start-up timer; `step` runs once when it fires.
  void ArmStartupTimer(std::function<void()> step);
  // What "Quit" and "Exit" do; by default the process ends at once with exit code 0.
  void SetExitAction(std::function<void()> action) { exitAction_ = std::move(action); }

  // The refresh timer's step: traffic labels, running threads and current tables. Never waits
  // for GlobalSyncLock: when an engine thread holds it, the two thread labels keep their text.
  void Refresh();

  // Stops the hand-over: waiting workers return, later lines are dropped. For the end of the
  // event loop; the window itself never needs it while it runs.
  void CloseHandOver() { handOver_.Close(); }

  bool TrayMode() const { return trayIcon_ != nullptr; }
  void ShowFromTray();
  void HideToTray();
  void ExitNow();

  HeaderBar* Header() const { return header_; }
  InfoPanel* Info() const { return info_; }
  QTreeView* StatusListView() const { return statusListView_; }
  StatusListModel& StatusLines() { return model_; }
  QWidget* BottomPanel() const { return bottomPanel_; }
  QPushButton* ExitButton() const { return exitButton_; }
  QProgressBar* AgentProgressBar() const { return progressBar_; }
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  QMenu* TrayMenu() const { return trayMenu_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* BuildStatusList();
  QWidget* BuildBottomPanel();
  void BuildStatusBar();
  void BuildTray();
  void ConnectSettings();
  void CenterOnScreen();

  StatusListModel model_;
  GuiHandOver handOver_;
  HeaderBar* header_ = nullptr;
  InfoPanel* info_ = nullptr;
  QTreeView* statusListView_ = nullptr;
  QWidget* bottomPanel_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;  // none in window mode
  QMenu* trayMenu_ = nullptr;
  std::unique_ptr<QtStatusView> statusView_;  // after the list view it scrolls
  QTimer startupTimer_;
  QTimer refreshTimer_;
  std::function<void()> startupStep_;
  std::function<void()> exitAction_;
  const status::TrafficTotals* trafficTotals_ = nullptr;
  bool firstShown_ = false;
};

}  // namespace tarko::window
