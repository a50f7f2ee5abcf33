/*
 * Maps the engine's outcome to an exit code and a reason for standard error.
 */
#include "shell/agentd/exit_codes.h"

namespace tarko::shell {

OnceResult OnceResultOf(sync::CycleOutcome outcome, const std::string& error) {
  using sync::CycleOutcome;
  // There is no default case, so a compiler can warn when a new outcome is not handled. None
  // leaves the switch and shares code 7 with Failed, but has its own text, with the error added
  // only when there is one.
  switch (outcome) {
    case CycleOutcome::Completed:
      return {kExitOk, {}};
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
