/*
 * Fills in the two worker factories of the options without building a worker. AgentStartup calls
 * them later, the heartbeat's once the gateway settings have been read, so that factory takes its
 * values as an argument.
 */
#include "shell/startup/auxiliary_workers.h"

#include "common/command_line.h"
#include "status/agent_update_status_thread.h"
#include "update/wardex_new_version_auto_update_thread.h"

namespace tarko::shell {

void AddAuxiliaryWorkers(AgentStartupOptions& options) {
  // In run-once mode makeSelfUpdate stays as the caller left it, empty by default, and an empty
  // factory starts nothing.
  if (!options.runOnce) {
    options.makeSelfUpdate = []() -> std::unique_ptr<WorkerThread> {
      update::AutoUpdateSettings settings;
      settings.releasePublicKey = GetCommandLineOption("RELEASE_PUBLIC_KEY", false);
      settings.restartArguments = CommandLineArguments();
      return std::make_unique<update::TWardexNewVersionAutoUpdateThread>(std::move(settings));
    };
  }
  options.makeHeartbeat = [](const HeartbeatSettings& h) -> std::unique_ptr<WorkerThread> {
    auto heartbeat = std::make_unique<status::TAgentUpdateStatusThread>();
    heartbeat->SetHospitalCode(h.hospitalCode);
    heartbeat->SetGatewayIpAddress(h.gatewayIpAddress);
    heartbeat->SetGatewayPort(h.gatewayPort);
    heartbeat->SetETLVersion(h.etlVersion);
    return heartbeat;
  };
}

}  // namespace tarko::shell
