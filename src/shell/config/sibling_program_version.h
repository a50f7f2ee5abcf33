// The two version texts the agent reports: its own and that of the hospital program beside it.
#pragma once

#include <string>

namespace tarko::shell {

// Sets LocalWardexVersion (the sibling program chosen by APPLICATION_MODE in the agent's folder)
// and AgentVersion (this build). A version that cannot be read leaves its value as it was.
void ReadSiblingProgramVersion();
void ReadSiblingProgramVersion(bool wardexMode, const std::string& agentFolder);

}  // namespace tarko::shell
