// BaseRemoteClient: the one remote-function client of the worker base, shared by the heartbeat
// and self-update threads. Every call holds BaseRemoteLock from its first attempt to its return,
// pauses included, so calls of different threads never interleave; RequestMyIPAddress re-points
// the client while it holds the lock and always points it back before releasing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/globals.h"
#include "common/retry_policy.h"
#include "common/thread_annotations.h"
#include "dataaccess/packet/data_packet.h"
#include "dataaccess/remote/rtc_client.h"

namespace tarko::workerbase {

struct BaseRemoteSettings {
  // The datacenter's public host (a deployment value), its port, https and credentials.
  remote::HttpSettings datacenter = DefaultDatacenter();
  // The public-address service: host (a deployment value) and the port range chosen from.
  std::string publicAddressHost;
  int publicAddressPortFirst = 9001;
  int publicAddressPortLast = 9020;

  static remote::HttpSettings DefaultDatacenter() {
    remote::HttpSettings s;
    s.port = "8099";
    return s;
  }
};

class BaseRemoteClient {
 public:
  explicit BaseRemoteClient(BaseRemoteSettings settings = {});
  // The process-wide client the worker threads share.
  static BaseRemoteClient& Shared();

  void Configure(BaseRemoteSettings settings);
  // Points the datacenter side at the gateway the engine uses (address, port, TLS, credentials),
  // keeping the public-address settings.
  void ConfigureDatacenter(remote::HttpSettings datacenter);

  // GetCDS: the rows of the statement, or none after 11 failed attempts, or at once when the
  // gateway answered an error (logged) or refused the unit. Never raises.
  std::optional<packet::DataPacket> CallGetCDS(const std::string& sql);
  // First column of the first row of CallGetCDS; null when none.
  packet::Value GetCDSValue(const std::string& sql);
  // UpdateCDS: the server's integer; raises "Too many error : operation abort" after 11 failed
  // attempts, and at once RemoteError with the gateway's words when it answered an error
  // (AccessRefusedError when it refused the unit).
  int64_t CallUpdateCDS(const packet::DataPacket& delta, const std::string& sql);
  // This computer's public address into `address`; left unchanged when not obtained. Without a
  // public-address host of its own, the gateway itself is asked (it answers with the address it
  // sees the agent at).
  void RequestMyIPAddress(std::string& address);

  // --- For the heartbeat and self-update workers ---
  // True once the datacenter side has a host (the engine sets it when it prepares its session).
  bool HasDatacenter();
  // The unit the client's credentials speak for; empty when none.
  std::string DatacenterUnit();

  // For tests, while no call runs: the clock of the pauses, the settings in use.
  remote::RtcClient& Client() TARKO_NO_THREAD_SAFETY_ANALYSIS { return client_; }

 private:
  std::string RandomPublicAddressPort() const TARKO_REQUIRES(BaseRemoteLock);
  RetryPolicy CallRetries() TARKO_REQUIRES(BaseRemoteLock);
  AttemptOutcome TryCall(const wire::RemoteCall& call,
                         const std::function<void(const wire::WireValue&)>& onAnswer)
      TARKO_REQUIRES(BaseRemoteLock);
  void PointAtDatacenter() TARKO_REQUIRES(BaseRemoteLock);

  BaseRemoteSettings settings_ TARKO_GUARDED_BY(BaseRemoteLock);
  remote::RtcClient client_ TARKO_GUARDED_BY(BaseRemoteLock);
};

}  // namespace tarko::workerbase
