// Which configuration file and which sibling program the agent uses, by APPLICATION_MODE.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarko::shell {

// True when the APPLICATION_MODE option (case-insensitive) is "WARDEX".
bool IsWardexMode(const std::string& applicationMode);

// WARDEX mode: commonAppData + "/WDX-WIN32.INI", whether it exists or not. Otherwise the first
// existing of windowsDir + "/WardexStation.INI" and windowsDir + "/wdx-win32.ini"; nullopt when
// neither exists.
std::optional<std::string> ChooseConfigurationFile(bool wardexMode, const std::string& windowsDir,
                                                   const std::string& commonAppDataDir);

// The files ChooseConfigurationFile looks for, in the order it tries them.
std::vector<std::string> ConfigurationFileCandidates(bool wardexMode, const std::string& windowsDir,
                                                     const std::string& commonAppDataDir);

// WARDEX mode: agentDir + "/WardexMain.exe" when it exists. Otherwise the first existing of
// "/WardexStation.exe" and "/TarkoClinic.exe" in agentDir. nullopt when there is none.
std::optional<std::string> ChooseSiblingProgram(bool wardexMode, const std::string& agentDir);

}  // namespace tarko::shell
