#include "datacenter/database/connection_pool.h"

#include <mysql.h>

#include "dataaccess/mysql/mysql_library.h"
#include "datacenter/core/unit_names.h"
#include "wire/request_signing.h"

namespace tarko::datacenter {

ConnectionPool::Lease::~Lease() {
  const bool clean = ownStatementsOnly_ && !stoppedByWatchdog();
  watch_.End();
  if (pool_ && entry_.connection) pool_->Return(key_, std::move(entry_), clean);
}

void ConnectionPool::Lease::UseDatabase(const std::string& database) {
  if (entry_.database == database) return;
  entry_.database.clear();  // unknown until the switch succeeds
  entry_.connection->Execute("USE " + QuoteIdentifier(database));
  entry_.database = database;
}

std::string ConnectionPool::KeyOf(const dataaccess::ConnectionSettings& s) {
  // The password is part of the key (hashed), so a unit enrolled again with a new secret never
  // reuses a session opened with the old one.
  return s.user + "\n" + wire::Sha256Hex(s.password);
}

ConnectionPool::Lease ConnectionPool::Acquire(const dataaccess::ConnectionSettings& settings,
                                              const OpenHook& onOpen) {
  // Every request thread registers with the client library once, for its whole life.
  thread_local dataaccess::MySqlThreadScope threadScope;
  const std::string key = KeyOf(settings);
  std::vector<PooledConnection> expired;  // closed outside the lock
  {
    MutexLock lock(mutex_);
    auto it = idle_.find(key);
    const auto oldest = std::chrono::steady_clock::now() - maxIdleTime_;
    while (it != idle_.end() && !it->second.empty()) {
      PooledConnection entry = std::move(it->second.back());
      it->second.pop_back();
      if (entry.idleSince >= oldest) return Lease(this, key, std::move(entry));
      expired.push_back(std::move(entry));
    }
  }
  expired.clear();
  PooledConnection entry{std::make_unique<dataaccess::MySqlConnection>(settings), {}, {}, onOpen};
  entry.connection->Open();
  if (onOpen) onOpen(*entry.connection);
  return Lease(this, key, std::move(entry));
}

bool ConnectionPool::InTransaction(const PooledConnection& entry) noexcept {
  MYSQL* handle = entry.connection->handle();
  return handle == nullptr || (handle->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

bool ConnectionPool::Reset(PooledConnection& entry) noexcept {
  try {
    if (!entry.connection->IsOpen()) return false;
    if (mysql_reset_connection(entry.connection->handle()) != 0) return false;
    // The session keeps its current database across a reset.
    if (entry.prepare) entry.prepare(*entry.connection);
    return true;
  } catch (...) {
    return false;
  }
}

void ConnectionPool::Return(const std::string& key, PooledConnection entry, bool clean) {
  // A reset is a round trip and a re-initialised session on the server: about a seventh of the
  // calls a busy gateway serves when every delta paid for one.
  const bool reset = sessions_ == Sessions::ResetOnReturn && !(clean && !InTransaction(entry));
  if (reset ? !Reset(entry) : !entry.connection->IsOpen()) return;
  entry.idleSince = std::chrono::steady_clock::now();
  MutexLock lock(mutex_);
  auto& list = idle_[key];
  if (list.size() < maxIdle_) list.push_back(std::move(entry));
}

size_t ConnectionPool::IdleCount() {
  MutexLock lock(mutex_);
  size_t n = 0;
  for (const auto& [key, list] : idle_) n += list.size();
  return n;
}

}  // namespace tarko::datacenter
