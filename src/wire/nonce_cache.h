// NonceCache: the nonces a gateway has accepted recently, so a captured request cannot be
// replayed within the time window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::wire {

class NonceCache {
 public:
  NonceCache(int64_t ttlSeconds, size_t maxEntries) : ttl_(ttlSeconds), max_(maxEntries) {}
  // Records the nonce; false when it was seen within the last ttl seconds or the cache is full.
  bool Insert(const std::string& nonce, int64_t nowSeconds);

 private:
  void Prune(int64_t nowSeconds) TARKO_REQUIRES(mutex_);

  Mutex mutex_;
  int64_t ttl_;
  size_t max_;
  std::unordered_set<std::string> seen_ TARKO_GUARDED_BY(mutex_);
  std::deque<std::pair<int64_t, std::string>> order_ TARKO_GUARDED_BY(mutex_);  // by insertion time
};

}  // namespace tarko::wire
