// The local database settings, from the configuration file of the hospital program installed
// beside the agent (section SECURITY) and the command-line overrides.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarko::shell {

inline constexpr char kNoConfigurationFileMessage[] = "No wardex configuration file found!!!";
inline constexpr char kUseConfigurationFileLine[] = "Use configuration file : ";

struct LocalConfiguration {
  std::string server;               // DB_SERVER, "127.0.0.1"; MYSQL_IP
  std::string database;             // DB_NAME, "wdx"; MYSQL_DATABASE
  std::string user;                 // USERNAME, "sa"; MYSQL_USER
  std::string password;             // PASSWORD deciphered, ""; MYSQL_PASSWORD verbatim
  std::string unitSecret;           // UNIT_SECRET deciphered, "": the transports' unit secret
  std::string datacenterSecureKey;  // DATACENTER_SECURE_KEY deciphered, ""
  std::string filePath;             // the file the values came from (it may not exist)
  // Keys of the file that look misspelt, one line each (the caller shows them).
  std::vector<std::string> warnings;
};

// Everything the configuration depends on; FromProcess() takes it from this process.
struct ConfigurationSources {
  std::vector<std::string> arguments;  // command line without the program path
  std::string windowsDirectory;
  std::string commonAppDataDirectory;
  std::string passphrase;
  static ConfigurationSources FromProcess();
};

// Receives the status line "Use configuration file : " + path (kind "I").
using ConfigurationStatus = std::function<void(const std::string& line)>;

// nullopt: no configuration file (default mode, neither file exists); the caller shows
// kNoConfigurationFileMessage and stops. Throws std::runtime_error for a stored password that
// cannot be decoded ("HexToStr input length must be an even number").
std::optional<LocalConfiguration> LoadLocalConfiguration(const ConfigurationStatus& status);

// kNoConfigurationFileMessage followed by the paths looked in, in the order they were tried.
std::string NoConfigurationFileText(const ConfigurationSources& sources);
std::string NoConfigurationFileText();
std::optional<LocalConfiguration> LoadLocalConfiguration(const ConfigurationSources& sources,
                                                         const ConfigurationStatus& status);

}  // namespace tarko::shell
