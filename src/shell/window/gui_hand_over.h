// GuiHandOver: runs a step in the GUI thread while the calling worker waits for it. It is the
// window's synchronous hand-over for status lines, the progress bar and the traffic labels.
//
// A blocking queued call alone would leave a worker waiting for ever once the event loop stops
// (the window closing, a test ending); here every waiter also wakes when the hand-over is closed,
// and a closed hand-over refuses new steps at once. The GUI thread must never wait for a lock
// that a worker may hold while it is inside Run (the refresh timer only try-locks).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>

#include "common/mutex.h"
#include "common/thread_annotations.h"

class QObject;

namespace tarko::window {

class GuiHandOver {
 public:
  // `guiObject` lives in the GUI thread; steps run in its thread through its event queue.
  explicit GuiHandOver(QObject* guiObject);
  ~GuiHandOver();
  GuiHandOver(const GuiHandOver&) = delete;
  GuiHandOver& operator=(const GuiHandOver&) = delete;

  // Runs `step` in the GUI thread and returns once it has run (at once when called from the
  // GUI thread). Returns false when the hand-over is closed and the step did not run. An
  // exception thrown by the step is thrown again here.
  bool Run(const std::function<void()>& step);

  // Wakes every waiting worker whose step has not begun and refuses later steps; a step already
  // running finishes first. Callable from any thread, before the GUI event loop stops for good.
  void Close();
  bool Closed() const;
  // Workers waiting in Run now.
  int WaitingWorkers() const;

 private:
  struct Shared {
    Mutex mutex;
    std::condition_variable_any stepDone;
    bool closed TARKO_GUARDED_BY(mutex) = false;
    int waiting TARKO_GUARDED_BY(mutex) = 0;
  };
  QObject* guiObject_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarko::window
