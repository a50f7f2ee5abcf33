// tarko-agent: the agent with its window. The process start (old log file, single instance) is
// shared with the headless agent; everything else starts from the window.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_conventions.h"
#include "common/command_line.h"
#include "shell/agentd/exit_codes.h"
#include "shell/startup/process_start.h"
#include "shell/window/main_form.h"
#include "shell/window/window_startup.h"

namespace {

// --help and --version; the agent's NAME=VALUE options and Qt's own one-dash options (-platform
// offscreen, -style ...) pass untouched to their readers. Returns the exit code when the
// process ends here.
std::optional<int> ParseWindowCommandLine(const std::vector<std::string>& args) {
  auto app = tarko::cli::MakeApp("tarko-agent", "The agent with its window.");
  std::vector<std::string> passed;  // read again by their own readers
  tarko::cli::AddNameValueOptions(
      *app, passed,
      "the agent's options (START_FULLSCREEN=Y, MULTIPLE_AGENT=Y, MYSQL_IP=, MYSQL_PORT=, "
      "TABLELIST=, ...); Qt's own one-dash options (-platform NAME, -style NAME ...) may come "
      "among them",
      false);
  app->footer(
      "Exit codes: 0 closed through Quit or Exit, 2 usage error, 9 another instance of this "
      "executable runs (it is brought to the front).");
  app->allow_extras();
  if (const std::optional<int> done = tarko::cli::Parse(*app, args, std::cout, std::cerr))
    return done;
  for (const std::string& a : app->remaining())
    if (a.starts_with("--") && a != "--")
      return tarko::cli::ReportUsageError(*app, "The following argument was not expected: " + a,
                                          std::cerr);
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using tarko::window::TMainForm;
  if (const std::optional<int> done =
          ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc)))
    return *done;
  std::atomic<TMainForm*> form{nullptr};
  // A later start of this executable brings the running window forward, which says why.
  tarko::shell::ProcessStart start = tarko::shell::BeginAgentProcess(argc, argv, [&form] {
    TMainForm* window = form.load();
    if (window != nullptr)
      QMetaObject::invokeMethod(
          window,
          [window] {
            window->StatusView().AddLine("W", tarko::shell::AnotherInstanceText());
            window->ShowFromTray();
          },
          Qt::QueuedConnection);
  });
  if (start.anotherInstanceRuns) {
    std::cerr << tarko::shell::AnotherInstanceText() << '\n';
    return tarko::shell::kExitAnotherInstance;
  }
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
