// HeldStatusLine: one thread's status line with reading pauses. After Hold(ms) the line stays
// in view at least that long: rewrites that come meanwhile wait in the wings, in order, and
// their writer goes on working; they are shown when the pause ends (by a timer thread of the
// line's own). Every line is shown, in order, each held line as long as asked. A writer waits
// only when one of the waiting lines is itself to be held: the view then never falls more than
// one pause behind the work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::sync {

class HeldStatusLine {
 public:
  // Shows one rewrite of the line (with its time taken when it is shown). Called in order,
  // from the writer's thread or the timer's, never from two at once.
  using Show = std::function<void()>;

  HeldStatusLine() = default;
  // A rewrite still waiting is shown at once; the timer ends.
  ~HeldStatusLine();
  HeldStatusLine(const HeldStatusLine&) = delete;
  HeldStatusLine& operator=(const HeldStatusLine&) = delete;

  // Holds the line last rewritten (still waiting or shown) for `pause` from when it is shown.
  void Hold(std::chrono::milliseconds pause);
  // Shows `rewrite` now, or after the pause (returning at once unless a waiting rewrite is held).
  void Rewrite(Show rewrite);
  // Before a new line is added below: waiting rewrites are shown now and the pause ends.
  void Release();

 private:
  using Clock = std::chrono::steady_clock;
  void RunTimer();
  // Shows `show` with `mutex_` held on entry and on return (not while it is shown).
  void ShowLocked(const Show& show) TARKO_REQUIRES(mutex_);
  // Shows the first waiting rewrite and starts its pause, if it has one.
  void ShowNextWaiting() TARKO_REQUIRES(mutex_);
  void ShowAllWaiting() TARKO_REQUIRES(mutex_);
  bool WaitingLineIsHeld() const TARKO_REQUIRES(mutex_);

  struct Waiting {
    Show show;
    // A pause asked for while the rewrite waits: it begins when the rewrite is shown.
    std::optional<std::chrono::milliseconds> hold;
  };
  // Enough for a burst of lines behind one pause; a writer past it waits.
  static constexpr size_t kMaxWaiting = 64;

  Mutex mutex_;
  std::condition_variable_any changed_;
  Clock::time_point heldUntil_ TARKO_GUARDED_BY(mutex_){};
  std::deque<Waiting> waiting_ TARKO_GUARDED_BY(mutex_);
  bool showing_ TARKO_GUARDED_BY(mutex_) = false;  // a rewrite is being shown
  bool ending_ TARKO_GUARDED_BY(mutex_) = false;
  std::thread timer_;  // started with the first rewrite that waits
};

}  // namespace tarko::sync
