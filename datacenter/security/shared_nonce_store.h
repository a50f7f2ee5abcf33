// SharedNonceStore: the nonces accepted by every gateway of a datacenter, in one InnoDB table of
// the datacenter database, so a signed request replayed to another gateway is refused as well.
// The insert is the check: the primary key (unit, nonce) refuses a second insert, on one server
// and across a Galera cluster (a twin inserted on another node at the same moment fails
// certification, answered as a deadlock, and counts as a replay too). Rows older than the time a
// nonce is remembered are deleted, at most once a minute per gateway.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "datacenter/core/gateway_settings.h"
#include "datacenter/database/connection_pool.h"

namespace tarko::datacenter {

inline constexpr const char* kSharedNonceTable = "dw_request_nonce";

// Where the authenticator records a nonce beyond its own process.
class NonceRecorder {
 public:
  virtual ~NonceRecorder() = default;
  // False when the unit's nonce was recorded before (by any gateway).
  virtual bool Record(const std::string& unit, const std::string& nonce, int64_t nowSeconds) = 0;
};

class SharedNonceStore : public NonceRecorder {
 public:
  SharedNonceStore(const GatewaySettings& settings, int64_t keepSeconds);
  bool Record(const std::string& unit, const std::string& nonce, int64_t nowSeconds) override;

 private:
  void PruneIfDue(ConnectionPool::Lease& lease, int64_t nowSeconds);

  dataaccess::ConnectionSettings admin_;
  ConnectionPool pool_;
  int64_t keepSeconds_;
  std::atomic<int64_t> nextPrune_{0};
};

}  // namespace tarko::datacenter
