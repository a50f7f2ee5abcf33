// TAgentUpdateStatusThread: the agent's heartbeat. One row per unit in
// tarko_office.tarko_datacenter_online_etl, written at start and then every 15 minutes: the
// gateway in use, the public address the gateway sees, the version, when it was last alive, and
// the tables being synchronized. A missed heartbeat leaves the row as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "workerbase/base_remote_client.h"
#include "workerbase/wardex_base_thread.h"

namespace tarko::status {

struct RunningTables {
  int count = 0;
  std::vector<std::string> names;
};

// The engine's values, read under GlobalSyncLock.
RunningTables ReadRunningTables();

class TAgentUpdateStatusThread : public workerbase::TWardexBaseThread {
 public:
  explicit TAgentUpdateStatusThread(workerbase::BaseRemoteClient* client = nullptr);
  ~TAgentUpdateStatusThread() override;

  // Set before Start(). An empty hospital code ends the thread at once.
  void SetHospitalCode(std::string v) { FHospitalCode = std::move(v); }
  void SetGatewayIpAddress(std::string v) { FGatewayIpAddress = std::move(v); }
  void SetGatewayPort(int32_t v) { FGatewayPort = v; }
  void SetETLVersion(std::string v) { fETLVersion = std::move(v); }
  // Milliseconds between heartbeats (900000); tests shorten it.
  void SetPeriodMs(int v) { FPeriodMs = v; }
  // Where the running tables come from; tests give their own.
  void SetRunningTables(std::function<RunningTables()> reader) { FReadTables = std::move(reader); }
  void SetConfiguredPollMs(int v) { FConfiguredPollMs = v; }

  // One heartbeat; raises what went wrong.
  void Heartbeat();

  std::string FGatewayIpAddress;
  int32_t FGatewayPort = 0;
  std::string fETLVersion;
  std::string FEtlIpAddress;  // the last public address obtained

 protected:
  void Execute() override;

 private:
  workerbase::BaseRemoteClient& Client();

  workerbase::BaseRemoteClient* FClient;
  int FPeriodMs = 900000;
  int FConfiguredPollMs = 1000;
  std::function<RunningTables()> FReadTables = ReadRunningTables;
};

}  // namespace tarko::status
