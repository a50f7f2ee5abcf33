// WorkerThread: the life cycle every worker of the agent follows. A thread object is created
// suspended, configured through its setters, optionally marked to free itself when it ends, and
// started. Execute() runs in the new thread; an exception that escapes it is caught here and
// handed to onUncaught(), never allowed to end the process.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace tarko {

class WorkerThread {
 public:
  WorkerThread() = default;
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts Execute() in its own thread. With FreeOnTerminate set, the object deletes itself when
  // Execute() returns and must have been created with new; it must not be touched afterwards.
  void Start();
  void SetFreeOnTerminate(bool v) { freeOnTerminate_ = v; }

  // Asks Execute() to stop at its next check; never forces it.
  void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }

  // Waits for Execute() to return (only for threads that do not free themselves).
  void WaitFor();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 protected:
  virtual void Execute() = 0;
  // Called in the thread with an exception that escaped Execute(); default: ignore.
  virtual void OnUncaught(std::exception_ptr) {}
  // Sleeps in short steps so a termination request ends the wait early; returns !Terminated().
  bool SleepUnlessTerminated(int milliseconds);

 private:
  void Run();
  std::mutex startMutex_;  // held while thread_ is assigned, so Run() never sees it half set
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  bool freeOnTerminate_ = false;
};

}  // namespace tarko
