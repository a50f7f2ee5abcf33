/*
 * Records nonces per scope under one lock, dropping expired ones before testing for duplicates and
 * room.
 */
#include "wire/nonce_cache.h"

namespace tarko::wire {

bool NonceCache::Insert(const std::string& scope, const std::string& nonce, int64_t nowSeconds) {
  MutexLock lock(mutex_);
  Scope& s = scopes_[scope];
  Prune(s, nowSeconds);
  if (s.seen.contains(nonce)) return false;
  // A full scope refuses instead of evicting, since a nonce dropped early would be accepted again.
  if (s.seen.size() >= max_) return false;
  s.seen.insert(nonce);
  s.order.emplace_back(nowSeconds, nonce);
  return true;
}

void NonceCache::Prune(Scope& scope, int64_t nowSeconds) const {
  // With a ttl of 600, a nonce recorded at 1000 goes from 1600 on.
  while (!scope.order.empty() && scope.order.front().first <= nowSeconds - ttl_) {
    scope.seen.erase(scope.order.front().second);
    scope.order.pop_front();
  }
}

}  // namespace tarko::wire
