// TrafficView: what a front end implements to show the bytes the remote-function transport has
// received ("Data In") and sent ("Data Out") since start. Engine threads call it from their own
// thread after every transfer with the running totals; the call is a synchronous hand-over and
// must never wait for a lock an engine thread may hold (GlobalSyncLock). A front end may also
// read the totals itself (TrafficTotals) on its own timer.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarko::status {

class TrafficView {
 public:
  virtual ~TrafficView() = default;
  virtual void ShowDataIn(int64_t totalBytes) = 0;
  virtual void ShowDataOut(int64_t totalBytes) = 0;
};

// The process's running totals; several engine threads add to them at once.
class TrafficTotals {
 public:
  int64_t AddIn(int64_t bytes) { return in_.fetch_add(bytes, std::memory_order_relaxed) + bytes; }
  int64_t AddOut(int64_t bytes) { return out_.fetch_add(bytes, std::memory_order_relaxed) + bytes; }
  int64_t In() const { return in_.load(std::memory_order_relaxed); }
  int64_t Out() const { return out_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> in_{0};
  std::atomic<int64_t> out_{0};
};

}  // namespace tarko::status
