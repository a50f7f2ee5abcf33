// FakeRetryClock: virtual time for the retry loops. A pause is recorded and moves the clock on
// at once, so the one-second, three-second and ten-minute rules are checked without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dataaccess/remote/retry_clock.h"

namespace tarko::testkit {

class FakeRetryClock : public remote::RetryClock {
 public:
  int64_t NowMs() override { return now_.load(); }
  void Pause(int ms, const std::function<bool()>&) override {
    std::function<void(size_t)> hook;
    size_t n = 0;
    {
      MutexLock lock(mutex_);
      pauses_.push_back(ms);
      n = pauses_.size();
      hook = onPause_;
    }
    now_ += ms;
    if (realSleepMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(realSleepMs_));
    if (hook) hook(n);
  }
  // Runs after every pause with the number of pauses so far (to change the world mid-retry).
  void OnPause(std::function<void(size_t)> hook) {
    MutexLock lock(mutex_);
    onPause_ = std::move(hook);
  }
  // A short real sleep per pause, for tests where other threads must get a turn.
  void SetRealSleepMs(int ms) { realSleepMs_ = ms; }
  void Advance(int64_t ms) { now_ += ms; }
  std::vector<int> Pauses() {
    MutexLock lock(mutex_);
    return pauses_;
  }

 private:
  std::atomic<int64_t> now_{0};
  Mutex mutex_;
  std::vector<int> pauses_ TARKO_GUARDED_BY(mutex_);
  std::function<void(size_t)> onPause_ TARKO_GUARDED_BY(mutex_);
  std::atomic<int> realSleepMs_{0};
};

}  // namespace tarko::testkit
