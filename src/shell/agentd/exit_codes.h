// Exit codes of tarko-agentd (documented in docs/agent-cycle.md).
#pragma once

#include <string>
#include <vector>

#include "sync/tarko_dw_sync_thread.h"

namespace tarko::shell {

enum ExitCode : int {
  kExitOk = 0,                     // every table of the cycle synchronized; or stopped on request
  kExitNoConfiguration = 2,        // no configuration file, a bad value in it, or bad options
  kExitAccessRefused = 3,          // the unit is not allowed at the datacenter
  kExitDatacenterUnreachable = 4,  // no gateway address, or the gateway does not answer
  kExitLocalDatabaseUnreachable = 5,
  kExitAgentLockHeld = 6,    // another computer works for the unit
  kExitCycleFailed = 7,      // an error left the cycle, or it was stopped midway
  kExitTablesFailed = 8,     // the cycle ran, but some listed tables were not synchronized
  kExitAnotherInstance = 9,  // another instance of the same executable runs
};

struct OnceResult {
  int code;
  std::string reason;  // for standard error; empty on success
};

// What a finished run-once cycle means for the process. A completed cycle that left listed
// tables unsynchronized (`notSynchronized`) names each of them, with its reason, on a line of its
// own.
OnceResult OnceResultOf(sync::CycleOutcome outcome, const std::string& error,
                        const std::vector<sync::TableFailure>& notSynchronized = {});

}  // namespace tarko::shell
