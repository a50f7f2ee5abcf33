#include "shell/agentd/exit_codes.h"

namespace tarko::shell {

OnceResult OnceResultOf(sync::CycleOutcome outcome, const std::string& error,
                        const std::vector<sync::TableFailure>& notSynchronized) {
  using sync::CycleOutcome;
  switch (outcome) {
    case CycleOutcome::Completed: {
      if (notSynchronized.empty()) return {kExitOk, {}};
      std::string reason = "Tables not synchronized: " + std::to_string(notSynchronized.size());
      for (const auto& t : notSynchronized) reason += "\n" + t.table + " : " + t.reason;
      return {kExitTablesFailed, reason};
    }
    case CycleOutcome::AccessRefused:
      return {kExitAccessRefused, "Access refused by the datacenter: " + error};
    case CycleOutcome::AgentLockHeld:
      return {kExitAgentLockHeld, "Agent lock held elsewhere: " + error};
    case CycleOutcome::SessionIncomplete:
    case CycleOutcome::DatacenterUnreachable:
      return {kExitDatacenterUnreachable, "Datacenter unreachable: " + error};
    case CycleOutcome::Failed:
      return {kExitCycleFailed, "Cycle failed: " + error};
    case CycleOutcome::None:
      break;
  }
  return {kExitCycleFailed, "Cycle did not finish" + (error.empty() ? "" : ": " + error)};
}

}  // namespace tarko::shell
