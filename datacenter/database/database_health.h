// DatabaseHealth: whether the database server this gateway talks to can serve it now, for the
// load balancer's health check. A gateway whose process is alive but whose database node is
// down, still joining its cluster, or cut off from the cluster's majority must be taken out of
// rotation, or the agents it holds see errors until the node is back.
//
// Checks are rate-bounded: one answer is reused for `reuse`, and while one check runs, other
// callers get the previous answer instead of queueing on the database.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

// Returns whether the database can serve; an exception counts as "no" (its text is logged).
using HealthProbe = std::function<bool()>;

// True when the server's variables and status rows (name, value) show it ready: a server whose
// `wsrep_on` is not ON (a single server), or a cluster member that is ready and synced.
bool ServerStatusReady(const std::vector<std::pair<std::string, std::string>>& status);

// A probe of the database of `settings` through one administrative connection of its own, kept
// open between checks (a lost one is opened again) with short timeouts, so a hung server answers
// "no" within seconds. Not for concurrent use: DatabaseHealth serializes its calls.
HealthProbe DatabaseProbe(const GatewaySettings& settings);

class DatabaseHealth {
 public:
  static constexpr std::chrono::milliseconds kDefaultReuse{500};

  explicit DatabaseHealth(HealthProbe probe, std::chrono::milliseconds reuse = kDefaultReuse);

  bool Healthy();

 private:
  bool Check();

  HealthProbe probe_;
  std::chrono::milliseconds reuse_;
  Mutex checking_;  // held while one caller probes
  std::atomic<bool> healthy_{false};
  std::atomic<int64_t> checkedAt_{0};  // steady clock, nanoseconds; 0 before the first check
  std::atomic<bool> loggedDown_{false};
};

}  // namespace tarko::datacenter
