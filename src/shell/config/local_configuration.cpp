#include "shell/config/local_configuration.h"

#include <filesystem>

#include "common/command_line.h"
#include "platform/folders.h"
#include "shell/config/config_cipher.h"
#include "shell/config/config_passphrase.h"
#include "shell/config/configuration_file_choice.h"
#include "shell/config/ini_section_reader.h"
#include "shell/config/setting_name_check.h"

namespace tarko::shell {
namespace {

// An empty option counts as not given, so an override cannot blank out a value from the file.
void Override(std::string& value, const std::vector<std::string>& arguments, const char* option) {
  std::string given = GetCommandLineOption(arguments, option, false);
  if (!given.empty()) value = given;
}

bool WardexMode(const ConfigurationSources& sources) {
  return IsWardexMode(GetCommandLineOption(sources.arguments, "APPLICATION_MODE", true));
}

}  // namespace

ConfigurationSources ConfigurationSources::FromProcess() {
  return {CommandLineArguments(), platform::WindowsDirectory(), platform::CommonAppDataDirectory(),
          ConfigPassphrase()};
}

std::optional<LocalConfiguration> LoadLocalConfiguration(const ConfigurationStatus& status) {
  return LoadLocalConfiguration(ConfigurationSources::FromProcess(), status);
}

std::optional<LocalConfiguration> LoadLocalConfiguration(const ConfigurationSources& sources,
                                                         const ConfigurationStatus& status) {
  auto path = ChooseConfigurationFile(WardexMode(sources), sources.windowsDirectory,
                                      sources.commonAppDataDirectory);
  if (!path) return std::nullopt;
  if (status) status(kUseConfigurationFileLine + *path);

  const IniSection security = IniSection::Read(*path, "SECURITY");
  const ConfigCipher cipher(sources.passphrase);
  LocalConfiguration config;
  config.filePath = *path;
  config.password = cipher.Decrypt(security.Get("PASSWORD", ""));
  config.user = security.Get("USERNAME", "sa");
  config.server = security.Get("DB_SERVER", "127.0.0.1");
  config.database = security.Get("DB_NAME", "wdx");
  config.unitSecret = cipher.Decrypt(security.Get("UNIT_SECRET", ""));
  config.datacenterSecureKey = cipher.Decrypt(security.Get("DATACENTER_SECURE_KEY", ""));
  std::error_code ec;
  if (std::filesystem::exists(*path, ec)) config.warnings = MisspeltKeyWarnings(*path, security);

  Override(config.server, sources.arguments, "MYSQL_IP");
  Override(config.database, sources.arguments, "MYSQL_DATABASE");
  Override(config.user, sources.arguments, "MYSQL_USER");
  Override(config.password, sources.arguments, "MYSQL_PASSWORD");
  return config;
}

std::string NoConfigurationFileText(const ConfigurationSources& sources) {
  std::string text = kNoConfigurationFileMessage;
  const std::vector<std::string> paths = ConfigurationFileCandidates(
      WardexMode(sources), sources.windowsDirectory, sources.commonAppDataDirectory);
  for (size_t i = 0; i < paths.size(); ++i)
    text += (i == 0 ? " Looked for " : ", then ") + paths[i];
  return text;
}

std::string NoConfigurationFileText() {
  return NoConfigurationFileText(ConfigurationSources::FromProcess());
}

}  // namespace tarko::shell
