#include "shell/config/configuration_file_choice.h"

#include <filesystem>
#include <initializer_list>

namespace tarko::shell {
namespace {

std::optional<std::string> FirstExisting(const std::string& folder,
                                         std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string path = folder + "/" + name;
    std::error_code ec;
    // With the error code overload a folder that cannot be read counts as "not there" instead of
    // throwing.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

}  // namespace

bool IsWardexMode(const std::string& applicationMode) {
  // The comparison is exact, so any change of letter case must happen before the call.
  return applicationMode == "WARDEX";
}

std::optional<std::string> ChooseConfigurationFile(bool wardexMode, const std::string& windowsDir,
                                                   const std::string& commonAppDataDir) {
  // The path is returned unchecked; the reader later treats a missing file as an empty section.
  if (wardexMode) return commonAppDataDir + "/WDX-WIN32.INI";
  return FirstExisting(windowsDir, {"WardexStation.INI", "wdx-win32.ini"});
}

std::vector<std::string> ConfigurationFileCandidates(bool wardexMode, const std::string& windowsDir,
                                                     const std::string& commonAppDataDir) {
  if (wardexMode) return {commonAppDataDir + "/WDX-WIN32.INI"};
  return {windowsDir + "/WardexStation.INI", windowsDir + "/wdx-win32.ini"};
}

std::optional<std::string> ChooseSiblingProgram(bool wardexMode, const std::string& agentDir) {
  if (wardexMode) return FirstExisting(agentDir, {"WardexMain.exe"});
  return FirstExisting(agentDir, {"WardexStation.exe", "TarkoClinic.exe"});
}

}  // namespace tarko::shell
