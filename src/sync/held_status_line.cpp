/*
 * Queues rewrites behind a reading pause and shows them in order, from the writer's thread or from
 * a timer thread. One mutex guards the queue and the pause, and it is released while a line is
 * shown. A flag marks that time, so that other showers wait on the shared condition.
 */
#include "sync/held_status_line.h"

#include <utility>

namespace tarko::sync {

HeldStatusLine::~HeldStatusLine() {
  {
    MutexLock lock(mutex_);
    changed_.wait(mutex_, [this]() TARKO_REQUIRES(mutex_) { return !showing_; });
    ShowAllWaiting();
    ending_ = true;
  }
  changed_.notify_all();
  // Joined after the lock is released, since the timer needs the mutex to see `ending_`.
  if (timer_.joinable()) timer_.join();
}

void HeldStatusLine::Hold(std::chrono::milliseconds pause) {
  MutexLock lock(mutex_);
  if (!waiting_.empty())
    waiting_.back().hold = pause;
  else
    heldUntil_ = Clock::now() + pause;
}

void HeldStatusLine::Rewrite(Show rewrite) {
  {
    MutexLock lock(mutex_);
    // None overtakes one that is being shown, and at most one waiting line carries a pause.
    changed_.wait(mutex_, [this]() TARKO_REQUIRES(mutex_) {
      return !showing_ && !WaitingLineIsHeld() && waiting_.size() < kMaxWaiting;
    });
    // An ended pause is not enough: with lines still waiting, a new one must queue behind them.
    if (waiting_.empty() && Clock::now() >= heldUntil_) {
      ShowLocked(rewrite);
      return;
    }
    waiting_.push_back({std::move(rewrite), std::nullopt});
    if (!timer_.joinable()) timer_ = std::thread([this] { RunTimer(); });
  }
  changed_.notify_all();
}

void HeldStatusLine::Release() {
  MutexLock lock(mutex_);
  changed_.wait(mutex_, [this]() TARKO_REQUIRES(mutex_) { return !showing_; });
  ShowAllWaiting();
  // The clock's zero point lies in the past, so the next rewrite is shown at once.
  heldUntil_ = {};
}

bool HeldStatusLine::WaitingLineIsHeld() const {
  for (const Waiting& w : waiting_)
    if (w.hold) return true;
  return false;
}

void HeldStatusLine::ShowLocked(const Show& show) {
  // Shown outside the lock (the view takes its own); `showing_` keeps the order meanwhile.
  showing_ = true;
  mutex_.unlock();
  try {
    show();
  } catch (...) {
    // The caller's lock releases the mutex on the way out.
    mutex_.lock();
    throw;
  }
  mutex_.lock();
  showing_ = false;
  changed_.notify_all();
}

void HeldStatusLine::ShowNextWaiting() {
  // Taken out of the queue first, because the mutex is free while the line is shown.
  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  ShowLocked(next.show);
  if (next.hold) heldUntil_ = Clock::now() + *next.hold;
}

void HeldStatusLine::ShowAllWaiting() {
  while (!waiting_.empty()) ShowNextWaiting();
}

void HeldStatusLine::RunTimer() {
  MutexLock lock(mutex_);
  while (!ending_) {
    if (waiting_.empty() || showing_) {
      changed_.wait(mutex_);
      continue;
    }
    // Copied because the wait releases the mutex; the loop reads the current value again.
    const Clock::time_point until = heldUntil_;
    if (Clock::now() < until) {
      changed_.wait_until(mutex_, until);
      continue;
    }
    ShowNextWaiting();
  }
}

}  // namespace tarko::sync
