// DashboardSessions: the signed-in operators of the dashboard and the limit on failed sign-ins.
// A session is a random token in a cookie; only its hash is kept, for a fixed lifetime. Failed
// sign-ins are counted per source address and per operator name within a window; past the limit
// further attempts are refused unchecked until the window has moved on.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace tarko::datacenter {

struct SignInLimit {
  int maxFailures = 5;
  std::chrono::seconds window{900};
};

class DashboardSessions {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DashboardSessions(std::chrono::seconds lifetime, SignInLimit limit, Clock clock = {});

  // False once the address or the name has reached the failure limit within the window.
  bool SignInAllowed(const std::string& address, const std::string& name);
  void SignInFailed(const std::string& address, const std::string& name);
  // A new session of `name`; returns the token for the cookie.
  std::string Open(const std::string& name);
  // The operator of a live session; nullopt for an unknown, forged or expired token.
  std::optional<std::string> Find(const std::string& token);
  void Close(const std::string& token);

 private:
  struct Session {
    std::string name;
    std::chrono::steady_clock::time_point expires;
  };
  std::chrono::steady_clock::time_point Now() const;
  static std::string HashOf(const std::string& token);
  // Drops failures older than the window; true while the key is below the limit.
  bool BelowLimit(
      std::map<std::string, std::deque<std::chrono::steady_clock::time_point>>& failures,
      const std::string& key, std::chrono::steady_clock::time_point now) TARKO_REQUIRES(mutex_);

  std::chrono::seconds lifetime_;
  SignInLimit limit_;
  Clock clock_;
  Mutex mutex_;
  std::map<std::string, Session> sessions_ TARKO_GUARDED_BY(mutex_);
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> byAddress_
      TARKO_GUARDED_BY(mutex_);
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> byName_
      TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::datacenter
