// StatementWatchdog: the time limit of a unit's call, enforced from outside the unit's session.
// A session setting can be switched off by the statement itself (SET STATEMENT ... FOR, SET
// SESSION), so the gateway also watches every call and, once it runs past the limit, stops the
// statement the session is running with KILL QUERY on its own administrative connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

class StatementWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // One watched call; ending it (destruction) before the deadline means nothing is stopped.
  class Watch {
   public:
    Watch() = default;
    Watch(StatementWatchdog* dog, uint64_t ticket) : dog_(dog), ticket_(ticket) {}
    Watch(Watch&& other) noexcept { *this = std::move(other); }
    Watch& operator=(Watch&& other) noexcept;
    ~Watch() { End(); }
    // True once the watchdog stopped the call's statement.
    bool fired() const;
    void End();

   private:
    StatementWatchdog* dog_ = nullptr;
    uint64_t ticket_ = 0;
  };

  // Stops statements `limit` after their call started, over the administrative account of
  // `settings` (connected when first needed).
  StatementWatchdog(const GatewaySettings& settings, std::chrono::milliseconds limit);
  ~StatementWatchdog();
  StatementWatchdog(const StatementWatchdog&) = delete;
  StatementWatchdog& operator=(const StatementWatchdog&) = delete;

  // Watches the session with this server thread id from now on.
  Watch Start(uint64_t serverThreadId);
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  struct Entry {
    uint64_t serverThreadId;
    Clock::time_point deadline;
    bool fired = false;
  };

  void Run();
  void StopOverdue(Clock::time_point now) TARKO_REQUIRES(mutex_);
  void Kill(uint64_t serverThreadId) TARKO_REQUIRES(mutex_);
  void End(uint64_t ticket);
  bool Fired(uint64_t ticket);

  const GatewaySettings& settings_;
  std::chrono::milliseconds limit_;
  Mutex mutex_;
  std::condition_variable_any wake_;
  bool stopping_ TARKO_GUARDED_BY(mutex_) = false;
  uint64_t nextTicket_ TARKO_GUARDED_BY(mutex_) = 1;
  // When the watchdog's thread wakes next (max: not until told).
  Clock::time_point wakeAt_ TARKO_GUARDED_BY(mutex_) = Clock::time_point::max();
  std::map<uint64_t, Entry> watched_ TARKO_GUARDED_BY(mutex_);
  std::unique_ptr<dataaccess::MySqlConnection> connection_;  // used by the watchdog's thread only
  std::thread thread_;
};

// The text a unit is answered with for a server error: a statement stopped for its time says so.
std::string UnitErrorText(const dataaccess::MySqlError& error);

}  // namespace tarko::datacenter
