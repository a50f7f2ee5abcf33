/*
 * Assembles the agent's window and connects it to the engine in both directions. Progress and
 * traffic calls come in through the hand-over, which runs them in the GUI thread, while the
 * settings controls write to globals. A repeating timer refreshes the traffic and thread labels
 * directly, since it already runs in the GUI thread; a second, one-shot timer starts the work
 * given to ArmStartupTimer. The constructor depends on its order: list before status view, status
 * view before the first line, settings loaded before their signals are connected.
 */
#include "shell/window/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "shell/window/header_bar.h"
#include "shell/window/info_panel.h"
#include "shell/window/label_text.h"
#include "shell/window/window_pictures.h"

namespace tarko::window {

namespace {

constexpr int kClientWidth = 713;
constexpr int kClientHeight = 647;
constexpr int kBottomPanelHeight = 41;
constexpr int kDateTimeColumnWidth = 150;
constexpr int kTextColumnWidth = 400;

}  // namespace

TMainForm::TMainForm(const MainFormOptions& options, QWidget* parent)
    : QMainWindow(parent), handOver_(this) {
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  setWindowIcon(AgentIcon());
  setFont(QFont(QStringLiteral("Tahoma"), 8));

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new HeaderBar(central);
  column->addWidget(header_);
  info_ = new InfoPanel(central);
  column->addWidget(info_);
  column->addWidget(BuildStatusList(), 1);
  column->addWidget(BuildBottomPanel());
  setCentralWidget(central);
  BuildStatusBar();
  // The view keeps references to the model, the list and the hand-over, so BuildStatusList must
  // have created the list by now.
  statusView_ = std::make_unique<QtStatusView>(model_, *statusListView_, handOver_);

  // A desktop without a tray forces window mode even if it was not asked for, because a window
  // that hides itself would have no icon to bring it back. Only that forced case adds the notice
  // line below.
  const bool windowMode = options.windowMode || !options.trayAvailable;
  if (!windowMode) BuildTray();
  bottomPanel_->setVisible(windowMode);
  if (!options.windowMode && !options.trayAvailable) statusView_->AddLine("I", kNoTrayLine);

  // Set before ConnectSettings, so that loading the value does not write it back to the global.
  info_->MaxThreadSpinEdit->setValue(GlobalMaxTableSyncCount.load());
  ConnectSettings();

  // Only configured here; ArmStartupTimer starts it once there is a step to run.
  startupTimer_.setSingleShot(true);
  startupTimer_.setInterval(options.startupDelayMs);
  connect(&startupTimer_, &QTimer::timeout, this, [this] {
    startupTimer_.stop();
    if (startupStep_) startupStep_();
  });
  refreshTimer_.setInterval(options.refreshIntervalMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &TMainForm::Refresh);
  refreshTimer_.start();

  resize(kClientWidth, kClientHeight);
  CenterOnScreen();
}

TMainForm::~TMainForm() {
  // Closing comes before the members and child widgets are destroyed: workers whose step has not
  // begun return, and steps still queued do nothing when they are reached.
  handOver_.Close();
}

QWidget* TMainForm::BuildStatusList() {
  statusListView_ = new QTreeView(this);
  statusListView_->setObjectName(QStringLiteral("StatusListView"));
  statusListView_->setRootIsDecorated(false);
  statusListView_->setUniformRowHeights(true);
  statusListView_->setItemsExpandable(false);
  statusListView_->setSortingEnabled(false);
  statusListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The model must be set before the column widths, because the header has no sections to resize
  // until a model supplies columns.
  statusListView_->setModel(&model_);
  statusListView_->header()->setStretchLastSection(false);
  statusListView_->setColumnWidth(0, kDateTimeColumnWidth);
  statusListView_->setColumnWidth(2, kTextColumnWidth);
  return statusListView_;
}

QWidget* TMainForm::BuildBottomPanel() {
  bottomPanel_ = new QWidget(this);
  bottomPanel_->setFixedHeight(kBottomPanelHeight);
  auto* row = new QHBoxLayout(bottomPanel_);
  row->setContentsMargins(8, 6, 8, 6);
  row->addStretch(1);
  exitButton_ = new QPushButton(QStringLiteral("Exit"), bottomPanel_);
  exitButton_->setObjectName(QStringLiteral("ExitButton"));
  exitButton_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  row->addWidget(exitButton_);
  connect(exitButton_, &QPushButton::clicked, this, &TMainForm::ExitNow);
  return bottomPanel_;
}

void TMainForm::BuildStatusBar() {
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("AgentProgressBar"));
  progressBar_->setFixedSize(260, 15);
  progressBar_->setTextVisible(false);
  progressBar_->setVisible(false);
  statusBar()->addWidget(progressBar_);
  statusBar()->setSizeGripEnabled(false);
}

void TMainForm::BuildTray() {
  trayMenu_ = new QMenu(this);
  trayMenu_->addAction(QStringLiteral("Show"), this, &TMainForm::ShowFromTray);
  trayMenu_->addAction(QStringLiteral("Hide"), this, &TMainForm::HideToTray);
  trayMenu_->addSeparator();
  trayMenu_->addAction(QStringLiteral("Quit"), this, &TMainForm::ExitNow);
  // TrayMode tests this pointer, so creating the icon is what puts the form in tray mode.
  trayIcon_ = new QSystemTrayIcon(AgentIcon(), this);
  trayIcon_->setToolTip(QString::fromLatin1(kWindowCaption));
  trayIcon_->setContextMenu(trayMenu_);
  trayIcon_->show();
}

void TMainForm::ConnectSettings() {
  connect(info_->MaxThreadSpinEdit, &QSpinBox::valueChanged, this,
          [](int value) { GlobalMaxTableSyncCount.store(value); });
  connect(info_->LowServerLoadCheck, &QCheckBox::toggled, this,
          [](bool checked) { LowServerLoadEnabled.store(checked); });
}

void TMainForm::CenterOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Uses the size set by the resize just before. With 1920 x 1040 available at the origin, a 713 x
  // 647 window goes to (603, 196).
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void TMainForm::ArmStartupTimer(std::function<void()> step) {
  // Stored before the timer starts. Arming again before it fires replaces the step and restarts
  // the delay.
  startupStep_ = std::move(step);
  startupTimer_.start();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (firstShown_) return;
  firstShown_ = true;
  // Hiding from inside the show would be undone by the show itself; hide right after it.
  if (TrayMode()) QTimer::singleShot(0, this, &TMainForm::HideToTray);
  // The box was checked before its signal was connected, so the engine's flag gets its first value
  // from here; later changes come through toggled.
  LowServerLoadEnabled.store(info_->LowServerLoadCheck->isChecked());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  HideToTray();
  // Ignoring the event keeps the form alive, so a close request only hides it and the views the
  // engine holds stay valid.
  event->ignore();
}

void TMainForm::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TMainForm::HideToTray() {
  hide();
}

void TMainForm::ExitNow() {
  // With an action set, ending the process is left to that action and nothing below runs.
  if (exitAction_) {
    exitAction_();
    return;
  }
  // The workers are not stopped or waited for: the process ends here, keeping only what the
  // diagnostic log has buffered.
  diag::Flush();
  std::_Exit(0);
}

void TMainForm::UpdateProgressBar(const status::ProgressState& state) {
  // Capturing by reference is sound because Run waits for a step that has begun, and a step that
  // has not begun when the hand-over closes never runs.
  handOver_.Run([&] {
    // The maximum goes first because QProgressBar ignores a value outside its range: with an old
    // maximum of 10, setting 40 of 100 the other way round would lose the 40.
    progressBar_->setMaximum(state.total);
    progressBar_->setValue(state.current);
    progressBar_->setVisible(state.visible);
  });
}

void TMainForm::ShowDataIn(int64_t totalBytes) {
  try {
    handOver_.Run([&] { info_->DataInLabel->setText(TrafficLabelText(totalBytes)); });
  } catch (...) {
    // The traffic labels are a display only; a failure must not reach the transfer.
  }
}

void TMainForm::ShowDataOut(int64_t totalBytes) {
  try {
    handOver_.Run([&] { info_->DataOutLabel->setText(TrafficLabelText(totalBytes)); });
  } catch (...) {
    // As above.
  }
}

void TMainForm::Refresh() {
  // The timer is stopped for the work and started again at the end, also after an exception, so
  // the interval counts from the end of one refresh to the start of the next.
  refreshTimer_.stop();
  try {
    if (trafficTotals_ != nullptr) {
      info_->DataInLabel->setText(TrafficLabelText(trafficTotals_->In()));
      info_->DataOutLabel->setText(TrafficLabelText(trafficTotals_->Out()));
    }
    int count = 0;
    std::vector<std::string> tables;
    if (TryReadCurrentTables(count, tables)) {
      info_->RunningThreadLabel->setText(QString::number(count));
      info_->CurrentTableListLabel->setText(CommaText(tables));
    }
  } catch (...) {
    // A display refresh never stops the timer.
  }
  refreshTimer_.start();
}

}  // namespace tarko::window
