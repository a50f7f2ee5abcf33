// FakeRetryClock: virtual time for the retry loops. A pause is recorded and moves the clock on
// at once, so the one-second, three-second and ten-minute rules are checked without waiting.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "dataaccess/remote/retry_clock.h"

namespace tarko::testkit {

class FakeRetryClock : public remote::RetryClock {
 public:
  int64_t NowMs() override { return now_.load(); }
  void Pause(int ms, const std::function<bool()>&) override {
    std::lock_guard lock(mutex_);
    pauses_.push_back(ms);
    now_ += ms;
  }
  void Advance(int64_t ms) { now_ += ms; }
  std::vector<int> Pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  std::atomic<int64_t> now_{0};
  std::mutex mutex_;
  std::vector<int> pauses_;  // guarded by mutex_
};

}  // namespace tarko::testkit
