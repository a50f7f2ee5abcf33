// HeldStatusLine: one thread's status line with reading pauses. After Hold(ms) the line stays
// in view at least that long: the first rewrite that comes meanwhile waits in the wings and its
// writer goes on working; it is shown when the pause ends (by a timer thread of its own). A
// further rewrite waits until then, so every line is shown, in order, each held line as long
// as asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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
  // Shows `rewrite` now, or after the pause (returning at once when no other rewrite waits).
  void Rewrite(Show rewrite);
  // Before a new line is added below: a waiting rewrite is shown now and the pause ends.
  void Release();

 private:
  using Clock = std::chrono::steady_clock;
  void RunTimer();
  // Shows `show` with `lock` held on entry and on return.
  void ShowLocked(std::unique_lock<std::mutex>& lock, const Show& show);
  void ShowWaiting(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point heldUntil_{};  // guarded by mutex_
  std::optional<Show> waiting_;    // guarded by mutex_
  // A pause asked for while a rewrite waits: it begins when that rewrite is shown.
  std::optional<std::chrono::milliseconds> waitingHold_;  // guarded by mutex_
  bool showing_ = false;  // guarded by mutex_: a rewrite is being shown
  bool ending_ = false;   // guarded by mutex_
  std::thread timer_;     // started with the first rewrite that waits
};

}  // namespace tarko::sync
