// NonceCache: the nonces a gateway has accepted recently, so a captured request cannot be
// replayed within the time window. Nonces are kept per scope (the unit) with a bound on each, so
// one caller filling its share never refuses another's requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::wire {

class NonceCache {
 public:
  NonceCache(int64_t ttlSeconds, size_t maxPerScope) : ttl_(ttlSeconds), max_(maxPerScope) {}
  // Records the nonce in `scope`; false when the scope saw it within the last ttl seconds or
  // holds its maximum of nonces.
  bool Insert(const std::string& scope, const std::string& nonce, int64_t nowSeconds);

 private:
  struct Scope {
    std::unordered_set<std::string> seen;
    std::deque<std::pair<int64_t, std::string>> order;  // by insertion time
  };
  void Prune(Scope& scope, int64_t nowSeconds) const;

  Mutex mutex_;
  int64_t ttl_;
  size_t max_;
  std::unordered_map<std::string, Scope> scopes_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::wire
