/*
 * Counts large answers against a fixed number of slots, where Enter waits for one and the returned
 * Slot gives it back on destruction.
 */
#include "datacenter/service/large_answer_gate.h"

#include "platform/memory_trim.h"

namespace tarko::datacenter {

LargeAnswerGate::LargeAnswerGate(int slots, std::chrono::milliseconds wait)
    : slots_(slots), wait_(wait) {}

LargeAnswerGate::Slot::~Slot() {
  // The slot holds a plain pointer, so the gate must outlive it.
  gate_->Leave();
}

std::unique_ptr<LargeAnswerGate::Slot> LargeAnswerGate::Enter() {
  MutexLock lock(mutex_);
  // The count is tested before any waiting, so a free slot is taken at once.
  const bool free = freed_.wait_for(
      mutex_, wait_, [this]() TARKO_NO_THREAD_SAFETY_ANALYSIS { return inUse_ < slots_; });
  if (!free) {
    throw GatewayBusyError("busy: " + std::to_string(slots_) +
                           " large answers are being sent; try again shortly");
  }
  ++inUse_;
  return std::make_unique<Slot>(this);
}

int LargeAnswerGate::InUse() {
  MutexLock lock(mutex_);
  return inUse_;
}

void LargeAnswerGate::Leave() {
  {
    // The lock ends before the notify, so the woken waiter can take it immediately.
    MutexLock lock(mutex_);
    --inUse_;
  }
  freed_.notify_one();
  // A large answer's buffers are freed by now; without this the heap keeps its peak resident.
  platform::ReturnFreeMemory();
}

}  // namespace tarko::datacenter
