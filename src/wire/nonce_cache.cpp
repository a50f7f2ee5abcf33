#include "wire/nonce_cache.h"

namespace tarko::wire {

bool NonceCache::Insert(const std::string& nonce, int64_t nowSeconds) {
  MutexLock lock(mutex_);
  Prune(nowSeconds);
  if (seen_.contains(nonce)) return false;
  if (seen_.size() >= max_) return false;
  seen_.insert(nonce);
  order_.emplace_back(nowSeconds, nonce);
  return true;
}

void NonceCache::Prune(int64_t nowSeconds) {
  while (!order_.empty() && order_.front().first <= nowSeconds - ttl_) {
    seen_.erase(order_.front().second);
    order_.pop_front();
  }
}

}  // namespace tarko::wire
