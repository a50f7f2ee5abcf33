/*
 * Keeps sign-in sessions and recent sign-in failures in memory, under one mutex. Open hands out a
 * random token but stores only its hash, which Find and Close compute again to reach the entry.
 * Failures are kept as times per address and per name, and a sign-in is allowed only while both
 * are below the limit.
 */
#include "datacenter/dashboard/dashboard_sessions.h"

#include <sodium.h>

#include <stdexcept>

namespace tarko::datacenter {
namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kMaxTrackedKeys = 100000;  // failure records kept at most per kind

// sodium_bin2hex also writes a terminating NUL, hence the extra byte that is removed afterwards: 2
// bytes need a buffer of 5 and give 4 characters.
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

}  // namespace

DashboardSessions::DashboardSessions(std::chrono::seconds lifetime, SignInLimit limit, Clock clock)
    : lifetime_(lifetime), limit_(limit), clock_(std::move(clock)) {
  // sodium_init returns 1 when already initialized, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("The random number library cannot start");
}

std::chrono::steady_clock::time_point DashboardSessions::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Needs no salt, because the tokens are 32 random bytes and cannot be guessed from a list.
std::string DashboardSessions::HashOf(const std::string& token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(hash, sizeof hash);
}

// The caller must hold the mutex. Times that left the window are dropped from the front; with a
// limit of 5 in 15 minutes, failures at minutes 0 to 4 block until minute 15, when four remain.
bool DashboardSessions::BelowLimit(
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>>& failures,
    const std::string& key, std::chrono::steady_clock::time_point now) {
  auto it = failures.find(key);
  if (it == failures.end()) return true;
  auto& times = it->second;
  while (!times.empty() && now - times.front() >= limit_.window) times.pop_front();
  if (times.empty()) {
    failures.erase(it);
    return true;
  }
  return static_cast<int>(times.size()) < limit_.maxFailures;
}

bool DashboardSessions::SignInAllowed(const std::string& address, const std::string& name) {
  const auto now = Now();
  MutexLock lock(mutex_);
  // Both checks run before they are combined, so both records are pruned even when the address is
  // already blocked.
  const bool byAddress = BelowLimit(byAddress_, address, now);
  const bool byName = BelowLimit(byName_, name, now);
  return byAddress && byName;
}

void DashboardSessions::SignInFailed(const std::string& address, const std::string& name) {
  const auto now = Now();
  MutexLock lock(mutex_);
  for (auto* failures : {&byAddress_, &byName_}) {
    // A flood of made-up names must not grow the table without bound: past the cap the oldest
    // records go first.
    if (failures->size() >= kMaxTrackedKeys) failures->erase(failures->begin());
  }
  byAddress_[address].push_back(now);
  byName_[name].push_back(now);
}

std::string DashboardSessions::Open(const std::string& name) {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  const std::string token = Hex(bytes, sizeof bytes);
  const auto now = Now();
  MutexLock lock(mutex_);
  // Expired sessions whose tokens never come back are removed here, as Find drops only the one it
  // is asked for.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second.expires <= now ? sessions_.erase(it) : std::next(it);
  }
  sessions_[HashOf(token)] = Session{name, now + lifetime_};
  return token;
}

std::optional<std::string> DashboardSessions::Find(const std::string& token) {
  // A token of any length but 64 characters cannot come from Open, so it is refused without
  // hashing or locking.
  if (token.size() != kTokenBytes * 2) return std::nullopt;
  const std::string key = HashOf(token);
  const auto now = Now();
  MutexLock lock(mutex_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return std::nullopt;
  // A session ends at its expiry instant, and use does not extend it.
  if (it->second.expires <= now) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return it->second.name;
}

void DashboardSessions::Close(const std::string& token) {
  const std::string key = HashOf(token);
  MutexLock lock(mutex_);
  // Erasing an unknown key does nothing, so closing twice is harmless.
  sessions_.erase(key);
}

}  // namespace tarko::datacenter
