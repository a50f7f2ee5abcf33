#include "shell/window/gui_hand_over.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>

namespace tarko::window {

GuiHandOver::GuiHandOver(QObject* guiObject)
    : guiObject_(guiObject), shared_(std::make_shared<Shared>()) {}

GuiHandOver::~GuiHandOver() {
  Close();
}

bool GuiHandOver::Run(const std::function<void()>& step) {
  if (QThread::currentThread() == guiObject_->thread()) {
    if (Closed()) return false;
    step();
    return true;
  }

  // State of this one step; the queued call and the waiter each hold it, so whichever ends
  // last frees it.
  struct Pending {
    bool running = false;  // guarded by Shared::mutex
    bool done = false;     // guarded by Shared::mutex
    std::exception_ptr error;
  };
  auto pending = std::make_shared<Pending>();
  std::shared_ptr<Shared> shared = shared_;
  {
    MutexLock lock(shared->mutex);
    if (shared->closed) return false;
  }
  QMetaObject::invokeMethod(
      guiObject_,
      [shared, pending, step] {
        {
          MutexLock lock(shared->mutex);
          if (shared->closed) return;
          pending->running = true;
        }
        try {
          step();
        } catch (...) {
          pending->error = std::current_exception();
        }
        MutexLock lock(shared->mutex);
        pending->done = true;
        shared->stepDone.notify_all();
      },
      Qt::QueuedConnection);

  // A step that has begun is waited for even after Close: it may use the caller's data.
  MutexLock lock(shared->mutex);
  ++shared->waiting;
  shared->stepDone.wait(shared->mutex, [&]() TARKO_REQUIRES(shared->mutex) {
    return pending->done || (shared->closed && !pending->running);
  });
  --shared->waiting;
  if (!pending->done) return false;
  if (pending->error) std::rethrow_exception(pending->error);
  return true;
}

void GuiHandOver::Close() {
  MutexLock lock(shared_->mutex);
  shared_->closed = true;
  shared_->stepDone.notify_all();
}

int GuiHandOver::WaitingWorkers() const {
  MutexLock lock(shared_->mutex);
  return shared_->waiting;
}

bool GuiHandOver::Closed() const {
  MutexLock lock(shared_->mutex);
  return shared_->closed;
}

}  // namespace tarko::window
