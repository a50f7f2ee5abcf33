/*
 * Runs a worker's Execute() on a thread of its own and manages that thread's start, stop and end.
 * Start() launches Run(), which calls Execute(), hands an escaped exception to OnUncaught(), then
 * either deletes the object or marks it finished. Two mutexes split the state: one guards the
 * thread handle, the other pairs the stop and wake flags with the sleeps.
 */
#include "common/worker_thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/diagnostic_log.h"
#include "common/exception_text.h"

namespace tarko {

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {}

WorkerThread::~WorkerThread() {
  RequireStopped();
  MutexLock lock(startMutex_);
  // Execute() has returned; what is left of Run() touches only this base part.
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Start() {
  MutexLock lock(startMutex_);
  // After WaitFor() has joined, the handle is no longer joinable, so Finished() is what refuses a
  // restart.
  if (thread_.joinable() || Finished()) {
    throw std::logic_error("WorkerThread " + name_ + " started twice");
  }
  thread_ = std::thread([this] { Run(); });
}

void WorkerThread::Terminate() {
  {
    // Setting the flag under the mutex keeps a sleeper from missing the notification between its
    // check and its wait.
    MutexLock lock(wakeMutex_);
    terminated_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void WorkerThread::Wake() {
  {
    MutexLock lock(wakeMutex_);
    // Stays set until a SleepUntilWoken() consumes it; several calls before that count as one.
    woken_ = true;
  }
  wake_.notify_all();
}

void WorkerThread::WaitFor() {
  MutexLock lock(startMutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerThread::Stop() {
  Terminate();
  WaitFor();
}

bool WorkerThread::Running() const noexcept {
  MutexLock lock(startMutex_);
  return thread_.joinable() && !Finished();
}

void WorkerThread::RequireStopped() const noexcept {
  if (!Running()) return;
  const std::string message =
      "WorkerThread " + name_ + " destroyed while running: call Stop() before destroying it";
  diag::LogError(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

void WorkerThread::OnUncaught(std::exception_ptr error) {
  diag::LogError("Thread " + name_ +
                 " : unhandled exception : " + ExceptionText(error, "unknown exception"));
}

void WorkerThread::Run() {
  try {
    Execute();
  } catch (...) {
    try {
      OnUncaught(std::current_exception());
    } catch (...) {
      // the report of an error must not end the process either
    }
  }
  // Detaching first lets the destructor pass: Running() is then false although finished_ was never
  // set, and the thread does not join itself.
  if (freeOnTerminate_.load(std::memory_order_relaxed)) {
    {
      MutexLock lock(startMutex_);
      thread_.detach();
    }
    delete this;
    return;
  }
  finished_.store(true, std::memory_order_release);
}

bool WorkerThread::SleepUnlessTerminated(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MutexLock lock(wakeMutex_);
  wake_.wait_until(wakeMutex_, end, [this] { return Terminated(); });
  return !Terminated();
}

bool WorkerThread::SleepUntilWoken(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MutexLock lock(wakeMutex_);
  wake_.wait_until(wakeMutex_, end,
                   [this]() TARKO_REQUIRES(wakeMutex_) { return Terminated() || woken_; });
  // Cleared after a time-out or a stop as well.
  woken_ = false;
  return !Terminated();
}

}  // namespace tarko
