#include "common/worker_thread.h"

#include <algorithm>
#include <chrono>

namespace tarko {

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void WorkerThread::Start() {
  std::lock_guard lock(startMutex_);
  thread_ = std::thread([this] { Run(); });
}

void WorkerThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerThread::Run() {
  try {
    Execute();
  } catch (...) {
    try {
      OnUncaught(std::current_exception());
    } catch (...) {
    }
  }
  finished_.store(true, std::memory_order_release);
  if (freeOnTerminate_) {
    { std::lock_guard lock(startMutex_); }
    thread_.detach();
    delete this;
  }
}

bool WorkerThread::SleepUnlessTerminated(int milliseconds) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!Terminated()) {
    const auto now = steady_clock::now();
    if (now >= end) break;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, 50ms));
  }
  return !Terminated();
}

}  // namespace tarko
