// ConnectionPool: open MySQL connections kept per account for reuse across requests. A lease
// gives one connection to one request thread; returning it keeps it for the next request of the
// same account unless it was lost or the account's pool is full. A returned session is reset
// first (open transaction rolled back, locks released, user variables and session settings
// back to their defaults, then its open hook run again), so nothing one call leaves behind
// reaches the next; a session that ran only the gateway's own finished statements skips it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "datacenter/database/statement_watchdog.h"

namespace tarko::datacenter {

using OpenHook = std::function<void(dataaccess::MySqlConnection&)>;

struct PooledConnection {
  std::unique_ptr<dataaccess::MySqlConnection> connection;
  std::string database;  // the session's current database, "" until one is chosen
  std::chrono::steady_clock::time_point idleSince;
  OpenHook prepare;  // run on a new session and again after every reset
};

class ConnectionPool {
 public:
  using OpenHook = datacenter::OpenHook;

  class Lease {
   public:
    Lease(ConnectionPool* pool, std::string key, PooledConnection entry)
        : pool_(pool), key_(std::move(key)), entry_(std::move(entry)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    dataaccess::MySqlConnection& connection() { return *entry_.connection; }
    // Makes `database` the session's current database (skipped when it already is).
    void UseDatabase(const std::string& database);
    // After a statement that may have changed the current database itself.
    void ForgetDatabase() { entry_.database.clear(); }
    // Keeps `watch` for the lease's life: it ends before the session goes back to the pool.
    void SetWatch(StatementWatchdog::Watch watch) { watch_ = std::move(watch); }
    // True once the watchdog stopped this lease's statement for running too long.
    bool stoppedByWatchdog() const { return watch_.fired(); }
    // Only the gateway's own statements ran on this lease, each to its end: the session goes
    // back without a reset unless a transaction is still open or the watchdog stopped a
    // statement. Never for a lease that ran a unit's SQL text.
    void RanOnlyOwnStatements() { ownStatementsOnly_ = true; }

   private:
    ConnectionPool* pool_;
    std::string key_;
    PooledConnection entry_;
    StatementWatchdog::Watch watch_;
    bool ownStatementsOnly_ = false;
  };

  // Connections idle longer than `maxIdleTime` are closed rather than reused, so a session the
  // server may have timed out never meets a request.
  // KeptAsIs only for sessions that run the gateway's own statements, never a unit's.
  enum class Sessions { ResetOnReturn, KeptAsIs };
  explicit ConnectionPool(size_t maxIdlePerKey,
                          std::chrono::seconds maxIdleTime = std::chrono::seconds(300),
                          Sessions sessions = Sessions::ResetOnReturn)
      : maxIdle_(maxIdlePerKey), maxIdleTime_(maxIdleTime), sessions_(sessions) {}

  // An idle connection of the account `settings` names, or a new one (then `onOpen` runs on it).
  // Throws MySqlError when connecting fails.
  Lease Acquire(const dataaccess::ConnectionSettings& settings, const OpenHook& onOpen = {});
  size_t IdleCount();

 private:
  void Return(const std::string& key, PooledConnection entry, bool clean);
  // Resets the session for its next user; false when it cannot be reused.
  static bool Reset(PooledConnection& entry) noexcept;
  // What the server last said of the session; true when it cannot tell.
  static bool InTransaction(const PooledConnection& entry) noexcept;
  static std::string KeyOf(const dataaccess::ConnectionSettings& settings);

  size_t maxIdle_;
  std::chrono::seconds maxIdleTime_;
  Sessions sessions_;
  Mutex mutex_;
  std::map<std::string, std::vector<PooledConnection>> idle_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::datacenter
