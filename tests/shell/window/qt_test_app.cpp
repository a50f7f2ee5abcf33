#include "shell/window/qt_test_app.h"

#include <QEventLoop>
#include <QTimer>

namespace tarko::window::testing {

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "shell_window_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  // Wakes the wait below now and then, for conditions that change without a GUI event.
  QTimer wake;
  wake.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace tarko::window::testing
