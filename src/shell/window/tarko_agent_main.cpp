// tarko-agent: the agent with its window. The process start (old log file, single instance) is
// shared with the headless agent; everything else starts from the window.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>

#include "common/command_line.h"
#include "shell/startup/process_start.h"
#include "shell/window/main_form.h"
#include "shell/window/window_startup.h"

int main(int argc, char** argv) {
  using tarko::window::TMainForm;
  std::atomic<TMainForm*> form{nullptr};
  // A later start of this executable brings the running window forward.
  tarko::shell::ProcessStart start = tarko::shell::BeginAgentProcess(argc, argv, [&form] {
    TMainForm* window = form.load();
    if (window != nullptr)
      QMetaObject::invokeMethod(
          window, [window] { window->ShowFromTray(); }, Qt::QueuedConnection);
  });
  if (!start.goOn) return start.exitCode;

  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  application.setFont(QFont(QStringLiteral("Tahoma"), 8));

  tarko::window::MainFormOptions options;
  options.windowMode = tarko::GetCommandLineOption("START_FULLSCREEN", true) == "Y";
  options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  TMainForm window(options);
  form.store(&window);
  tarko::window::WindowStartup startup(window);
  startup.RunCreation();
  window.show();
  const int code = application.exec();
  form.store(nullptr);
  return code;
}
