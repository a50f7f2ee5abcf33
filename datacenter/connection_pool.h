// ConnectionPool: open MySQL connections kept per account for reuse across requests. A lease
// gives one connection to one request thread; returning it keeps it for the next request of the
// same account unless it was lost or the account's pool is full.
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

namespace tarko::datacenter {

struct PooledConnection {
  std::unique_ptr<dataaccess::MySqlConnection> connection;
  std::string database;  // the session's current database, "" until one is chosen
  std::chrono::steady_clock::time_point idleSince;
};

class ConnectionPool {
 public:
  using OpenHook = std::function<void(dataaccess::MySqlConnection&)>;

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

   private:
    ConnectionPool* pool_;
    std::string key_;
    PooledConnection entry_;
  };

  // Connections idle longer than `maxIdleTime` are closed rather than reused, so a session the
  // server may have timed out never meets a request.
  explicit ConnectionPool(size_t maxIdlePerKey,
                          std::chrono::seconds maxIdleTime = std::chrono::seconds(300))
      : maxIdle_(maxIdlePerKey), maxIdleTime_(maxIdleTime) {}

  // An idle connection of the account `settings` names, or a new one (then `onOpen` runs on it).
  // Throws MySqlError when connecting fails.
  Lease Acquire(const dataaccess::ConnectionSettings& settings, const OpenHook& onOpen = {});
  size_t IdleCount();

 private:
  void Return(const std::string& key, PooledConnection entry);
  static std::string KeyOf(const dataaccess::ConnectionSettings& settings);

  size_t maxIdle_;
  std::chrono::seconds maxIdleTime_;
  Mutex mutex_;
  std::map<std::string, std::vector<PooledConnection>> idle_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::datacenter
