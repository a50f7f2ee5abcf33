// WorkerThread: the life cycle every worker of the agent follows. A thread object is created
// suspended, configured through its setters, optionally marked to free itself when it ends, and
// started. Execute() runs in the new thread; an exception that escapes it is caught here, written
// to the diagnostic log with the thread's name (OnUncaught), and never ends the process.
//
// Who stops a thread (one rule, see docs/threads.md):
// - A thread that frees itself (SetFreeOnTerminate(true), created with new) deletes itself after
//   Execute() returns. Nobody else deletes it or touches it once it may have finished.
// - Any other thread belongs to its owner, who calls Stop() (Terminate + WaitFor) before the
//   object is destroyed. A leaf class may call Stop() first thing in its own destructor, while its
//   members still live; a class meant to be derived from calls RequireStopped() there instead.
// - Destroying a thread whose Execute() still runs is a programming error: the destructor writes
//   it to the diagnostic log and stderr and aborts. It never joins a thread that still runs (its
//   derived members are already gone) and never waits for a Terminate() nobody will call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <string>
#include <thread>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko {

class WorkerThread {
 public:
  // `name` identifies the thread in the diagnostic log.
  explicit WorkerThread(std::string name = "WorkerThread");
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts Execute() in its own thread; a second Start() raises std::logic_error. With
  // FreeOnTerminate set, the object deletes itself when Execute() returns and must have been
  // created with new; it must not be touched afterwards.
  void Start();
  void SetFreeOnTerminate(bool v) { freeOnTerminate_.store(v, std::memory_order_relaxed); }

  // Asks Execute() to stop at its next check and wakes SleepUnlessTerminated; never forces it.
  void Terminate();
  // Ends the current (or the next) SleepUntilWoken early: another thread has news for this one.
  void Wake();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  // Waits for Execute() to return (only for threads that do not free themselves, from one
  // thread other than this one).
  void WaitFor();
  // Terminate() and WaitFor(): what an owner calls before destroying the thread.
  void Stop();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // Set before Start().
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }

 protected:
  virtual void Execute() = 0;
  // Called in the thread with an exception that escaped Execute(); the default writes it to the
  // diagnostic log with the thread's name.
  virtual void OnUncaught(std::exception_ptr error);
  // Sleeps until the time is up or Terminate() is called; returns !Terminated().
  bool SleepUnlessTerminated(int milliseconds);
  // As SleepUnlessTerminated, but Wake() ends it early too; returns !Terminated().
  bool SleepUntilWoken(int milliseconds);
  // For the destructor of a class that others derive from: aborts when Execute() still runs,
  // before that class destroys members Execute() may use.
  void RequireStopped() const noexcept;

 private:
  void Run();
  bool Running() const noexcept;

  std::string name_;
  mutable Mutex startMutex_;  // held while thread_ is assigned, so Run() never sees it half set
  std::thread thread_ TARKO_GUARDED_BY(startMutex_);
  Mutex wakeMutex_;  // pairs Terminate() with the wait of SleepUnlessTerminated
  std::condition_variable_any wake_;
  bool woken_ TARKO_GUARDED_BY(wakeMutex_) = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> freeOnTerminate_{false};
};

}  // namespace tarko
