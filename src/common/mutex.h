// Mutex, RecursiveMutex and their scoped locks: std::mutex and std::recursive_mutex carrying the
// lock annotations of thread_annotations.h, so the compiler can check what each one guards. Both
// are Lockable, so std::condition_variable_any, std::lock_guard and std::unique_lock work with
// them too (though only the scoped locks here tell the compiler the lock is held).
#pragma once

#include <mutex>

#include "common/thread_annotations.h"

namespace tarko {

template <typename Std>
class TARKO_CAPABILITY("mutex") AnnotatedMutex {
 public:
  AnnotatedMutex() = default;
  AnnotatedMutex(const AnnotatedMutex&) = delete;
  AnnotatedMutex& operator=(const AnnotatedMutex&) = delete;

  void lock() TARKO_ACQUIRE() { m_.lock(); }
  void unlock() TARKO_RELEASE() { m_.unlock(); }
  bool try_lock() TARKO_TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  Std m_;
};

using Mutex = AnnotatedMutex<std::mutex>;
using RecursiveMutex = AnnotatedMutex<std::recursive_mutex>;

// Tells a scoped lock to take over a mutex its caller already holds (after a try_lock()).
struct AdoptLock {};
inline constexpr AdoptLock kAdoptLock{};

template <typename M>
class TARKO_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(M& m) TARKO_ACQUIRE(m) : m_(m) { m_.lock(); }
  ScopedLock(M& m, AdoptLock) TARKO_REQUIRES(m) : m_(m) {}
  ~ScopedLock() TARKO_RELEASE() { m_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  M& m_;
};

using MutexLock = ScopedLock<Mutex>;
using RecursiveMutexLock = ScopedLock<RecursiveMutex>;

}  // namespace tarko
