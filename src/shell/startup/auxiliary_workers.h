// The agent's two auxiliary workers for the front ends: the self-update worker (started at
// creation) and the heartbeat (started with the engine). Both front ends add them the same way.
#pragma once

#include "shell/startup/agent_startup.h"

namespace tarko::shell {

// Sets makeSelfUpdate and makeHeartbeat. The release public key is the RELEASE_PUBLIC_KEY option;
// without it releases are looked up but never installed. A run-once agent starts no self-update:
// it ends after its cycle, and a restart would run a second cycle its caller does not wait for.
void AddAuxiliaryWorkers(AgentStartupOptions& options);

}  // namespace tarko::shell
