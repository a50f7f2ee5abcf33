/*
 * Passes rewrites to the view one at a time, from the writer's thread or the timer's. One mutex
 * guards the queue, the end of the current pause and the two flags, and one condition variable
 * announces their changes, so each waiter tests its own condition again after waking. Rewrite
 * either shows at once or queues; the timer empties the queue as pauses end, while Release and the
 * destructor empty it without waiting for pauses.
 */
#include "sync/held_status_line.h"

#include <utility>

namespace tarko::sync {

HeldStatusLine::~HeldStatusLine() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !showing_; });
    ShowAllWaiting(lock);
    // Set under the lock, which the block then releases: the timer needs the mutex to see the flag
    // and leave, so joining with it held would deadlock.
    ending_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void HeldStatusLine::Hold(std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  if (!waiting_.empty())
    waiting_.back().hold = pause;
  else
    heldUntil_ = Clock::now() + pause;
}

void HeldStatusLine::Rewrite(Show rewrite) {
  std::unique_lock lock(mutex_);
  // None overtakes one that is being shown, and at most one waiting line carries a pause.
  changed_.wait(
      lock, [this] { return !showing_ && !WaitingLineIsHeld() && waiting_.size() < kMaxWaiting; });
  // A line also queues when the pause is over but others still wait, or it would overtake them.
  if (!waiting_.empty() || Clock::now() < heldUntil_) {
    waiting_.push_back({std::move(rewrite), std::nullopt});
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
  ShowAllWaiting(lock);
  heldUntil_ = {};
}

bool HeldStatusLine::WaitingLineIsHeld() const {
  for (const Waiting& w : waiting_)
    if (w.hold) return true;
  return false;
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

void HeldStatusLine::ShowNextWaiting(std::unique_lock<std::mutex>& lock) {
  // Taken off the queue first, because ShowLocked gives up the lock and a writer may change the
  // queue meanwhile.
  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  ShowLocked(lock, next.show);
  if (next.hold) heldUntil_ = Clock::now() + *next.hold;
}

void HeldStatusLine::ShowAllWaiting(std::unique_lock<std::mutex>& lock) {
  while (!waiting_.empty()) ShowNextWaiting(lock);
}

void HeldStatusLine::RunTimer() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (waiting_.empty() || showing_) {
      changed_.wait(lock);
      continue;
    }
    // Copied, since heldUntil_ can change while wait_until has released the lock; the loop then
    // reads the new value.
    const Clock::time_point until = heldUntil_;
    if (Clock::now() < until) {
      changed_.wait_until(lock, until);
      continue;
    }
    ShowNextWaiting(lock);
  }
}

}  // namespace tarko::sync
