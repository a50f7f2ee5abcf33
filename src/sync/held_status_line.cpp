#include "sync/held_status_line.h"

#include <utility>

namespace tarko::sync {

HeldStatusLine::~HeldStatusLine() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !showing_; });
    ShowWaiting(lock);
    ending_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void HeldStatusLine::Hold(std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  if (waiting_)
    waitingHold_ = pause;
  else
    heldUntil_ = Clock::now() + pause;
}

void HeldStatusLine::Rewrite(Show rewrite) {
  std::unique_lock lock(mutex_);
  // One rewrite waits at a time, and none overtakes one that is being shown.
  changed_.wait(lock, [this] { return !waiting_ && !showing_; });
  if (Clock::now() < heldUntil_) {
    waiting_ = std::move(rewrite);
    if (!timer_.joinable()) timer_ = std::thread([this] { RunTimer(); });
    lock.unlock();
    changed_.notify_all();
    return;
  }
  ShowLocked(lock, rewrite);
}

void HeldStatusLine::Release() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !showing_; });
  ShowWaiting(lock);
  heldUntil_ = {};
  waitingHold_.reset();
}

void HeldStatusLine::ShowLocked(std::unique_lock<std::mutex>& lock, const Show& show) {
  // Shown outside the lock (the view takes its own); `showing_` keeps the order meanwhile.
  showing_ = true;
  lock.unlock();
  show();
  lock.lock();
  showing_ = false;
  changed_.notify_all();
}

void HeldStatusLine::ShowWaiting(std::unique_lock<std::mutex>& lock) {
  if (!waiting_) return;
  const Show show = std::move(*waiting_);
  waiting_.reset();
  ShowLocked(lock, show);
  if (waitingHold_) heldUntil_ = Clock::now() + *std::exchange(waitingHold_, std::nullopt);
}

void HeldStatusLine::RunTimer() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (!waiting_) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point until = heldUntil_;
    if (Clock::now() < until) {
      changed_.wait_until(lock, until);
      continue;
    }
    ShowWaiting(lock);
  }
}

}  // namespace tarko::sync
