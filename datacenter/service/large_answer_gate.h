// LargeAnswerGate: bounds how many large answers the gateway holds at once. An answer takes a
// slot once its rows pass the large-answer size and keeps it until it was sent; with every slot
// taken it waits a bounded time, then the call is refused as busy (HTTP 503, which the agents
// try again after a pause). Memory of the large answers thus stays within slots x answer cap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <stdexcept>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::datacenter {

class GatewayBusyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LargeAnswerGate {
 public:
  LargeAnswerGate(int slots, std::chrono::milliseconds wait);

  // A taken slot; given back (and the freed memory returned to the system) when destroyed.
  class Slot {
   public:
    explicit Slot(LargeAnswerGate* gate) : gate_(gate) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    LargeAnswerGate* gate_;
  };

  // Throws GatewayBusyError when no slot frees within the wait.
  std::unique_ptr<Slot> Enter();
  int InUse();

 private:
  void Leave();

  const int slots_;
  const std::chrono::milliseconds wait_;
  Mutex mutex_;
  std::condition_variable_any freed_;
  int inUse_ TARKO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tarko::datacenter
