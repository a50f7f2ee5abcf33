/*
 * Answers whether the database can serve now, from a cached result backed by a live query.
 * Healthy() returns the stored answer while it is fresh; otherwise the one caller that gets the
 * lock runs Check(), which calls the probe and stores its result and time in atomics that other
 * callers read without the lock. The probe from DatabaseProbe keeps one connection, reads the
 * cluster rows over it and leaves the verdict to ServerStatusReady.
 */
#include "datacenter/database/database_health.h"

#include <memory>

#include "common/diagnostic_log.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_library.h"
#include "dataaccess/packet/value_convert.h"
#include "datacenter/database/admin_database.h"

namespace tarko::datacenter {
namespace {

constexpr unsigned kProbeTimeoutSeconds = 2;

int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The probe's connection, opened on first use and again after it failed.
class ProbeConnection {
 public:
  // Copies the settings, because the probe is called long after DatabaseProbe has returned.
  explicit ProbeConnection(const GatewaySettings& settings) : settings_(settings) {}

  bool Ready() {
    try {
      if (!connection_) {
        dataaccess::ConnectionSettings c = AdminConnectionSettings(settings_);
        c.connectTimeoutSeconds = kProbeTimeoutSeconds;
        c.readTimeoutSeconds = kProbeTimeoutSeconds;
        c.writeTimeoutSeconds = kProbeTimeoutSeconds;
        // The pointer is set before Open(), so a failed Open() leaves an unopened connection here
        // until the catch block drops it. Without that reset the next call would skip this branch
        // and query a connection that was not opened.
        connection_ = std::make_unique<dataaccess::MySqlConnection>(std::move(c));
        connection_->Open();
      }
      std::vector<std::pair<std::string, std::string>> status;
      for (const char* sql : {"SHOW GLOBAL VARIABLES WHERE Variable_name = 'wsrep_on'",
                              "SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_ready', "
                              "'wsrep_local_state_comment')"}) {
        const packet::DataPacket rows = connection_->Query(sql);
        for (size_t r = 0; r < rows.rowCount(); ++r) {
          status.emplace_back(packet::ValueToText(rows.value(r, 0)),
                              packet::ValueToText(rows.value(r, 1)));
        }
      }
      return ServerStatusReady(status);
    } catch (...) {
      connection_.reset();
      throw;
    }
  }

 private:
  GatewaySettings settings_;
  std::unique_ptr<dataaccess::MySqlConnection> connection_;
};

}  // namespace

bool ServerStatusReady(const std::vector<std::pair<std::string, std::string>>& status) {
  // A server built with cluster support but not running in a cluster reports its cluster status
  // as not ready: only a server with the cluster on is judged by it.
  bool clustered = false;
  for (const auto& [name, value] : status) clustered |= name == "wsrep_on" && value == "ON";
  if (!clustered) return true;
  // A row that is missing does not count against the server; only a present row with another value
  // does. With wsrep_on ON, wsrep_ready ON and the comment "Joining", the result is false.
  for (const auto& [name, value] : status) {
    if (name == "wsrep_ready" && value != "ON") return false;
    if (name == "wsrep_local_state_comment" && value != "Synced") return false;
  }
  return true;
}

HealthProbe DatabaseProbe(const GatewaySettings& settings) {
  dataaccess::EnsureMySqlLibrary();
  auto probe = std::make_shared<ProbeConnection>(settings);
  // std::function needs a copyable callable and ProbeConnection holds a unique_ptr, so the lambda
  // shares it; copies of the probe use the same connection.
  return [probe] { return probe->Ready(); };
}

DatabaseHealth::DatabaseHealth(HealthProbe probe, std::chrono::milliseconds reuse)
    : probe_(std::move(probe)), reuse_(reuse) {}

bool DatabaseHealth::Healthy() {
  const auto fresh = [this] {
    const int64_t at = checkedAt_.load();
    return at != 0 &&
           SteadyNow() - at < std::chrono::duration_cast<std::chrono::nanoseconds>(reuse_).count();
  };
  if (fresh()) return healthy_.load();
  // Before the first check has finished, callers that miss the lock get the initial false.
  if (!checking_.try_lock()) return healthy_.load();
  // Another caller may have finished a check between the look above and the lock.
  const bool healthy = fresh() ? healthy_.load() : Check();
  checking_.unlock();
  return healthy;
}

bool DatabaseHealth::Check() {
  bool healthy = false;
  std::string why = "the server is not ready (cluster member not synced)";
  try {
    healthy = probe_();
  } catch (const std::exception& e) {
    why = e.what();
  }
  // Stored before the time, so a caller that sees the new time as fresh also reads the new answer.
  healthy_.store(healthy);
  checkedAt_.store(SteadyNow());
  // Logged on a change only: a load balancer checks every second.
  if (!healthy && !loggedDown_.exchange(true)) {
    diag::LogError("Health check: the database cannot serve this gateway: " + why);
  } else if (healthy && loggedDown_.exchange(false)) {
    diag::LogMessage("Health check: the database serves this gateway again");
  }
  return healthy;
}

}  // namespace tarko::datacenter
