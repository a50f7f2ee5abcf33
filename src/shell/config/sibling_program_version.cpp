#include "shell/config/sibling_program_version.h"

#include <filesystem>
#include <mutex>

#include "common/command_line.h"
#include "common/globals.h"
#include "platform/file_version.h"
#include "platform/process.h"
#include "shell/config/configuration_file_choice.h"

namespace tarko::shell {

void ReadSiblingProgramVersion(bool wardexMode, const std::string& agentFolder) {
  std::optional<std::string> sibling;
  if (auto program = ChooseSiblingProgram(wardexMode, agentFolder))
    sibling = platform::ReadFileVersion(*program);
  std::string own = platform::OwnFileVersion();
  MutexLock lock(GlobalVersionLock);
  if (sibling) LocalWardexVersion = *sibling;
  if (!own.empty()) AgentVersion = own;
}

void ReadSiblingProgramVersion() {
  const bool wardex = IsWardexMode(GetCommandLineOption("APPLICATION_MODE", true));
  ReadSiblingProgramVersion(
      wardex, std::filesystem::path(platform::ExecutablePath()).parent_path().string());
}

}  // namespace tarko::shell
