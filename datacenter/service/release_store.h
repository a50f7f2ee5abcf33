// Published releases of the agent. `admin release-keygen` makes the release key pair (the secret
// key file readable by its owner only); `admin publish-release` copies a release into the
// gateway's releases folder with its detached signature beside it (name + ".sig") and writes the
// executable's version row (URL, MD5, signature). The gateway serves the folder's files by name.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "datacenter/core/gateway_settings.h"

namespace tarko::datacenter {

// Path prefix of the releases on the remote-function listener.
inline constexpr char kReleasesPath[] = "/releases/";

// Letters, digits, '.', '-' and '_', not beginning with '.': a name that stays in the folder.
bool IsReleaseFileName(const std::string& name);
// Full path of a published file; empty when the folder is not set, the name is not a release
// name, or there is no such regular file.
std::string PublishedReleasePath(const std::string& folder, const std::string& name);

struct PublishOptions {
  std::string file;
  std::string version;  // four numbers joined by "."
  std::string keyFile;  // the release secret key
  std::string exeName;  // the agent executable's file name; empty: the file's name
  std::string ext;      // download_ext; empty: the file's extension, else "bin"
  std::string urlBase;  // "http[s]://host:port" agents reach the gateway at; empty: the listener
  int updateType = 1;   // 1: replace the executable, 0: run as an installer
};

struct PublishedRelease {
  std::string name;  // in the releases folder
  std::string url;
  std::string md5;
  std::string signature;
};

// Writes `keyFile` (secret, mode 0600; an existing file is refused) and `keyFile` + ".pub";
// returns the public key.
std::string ReleaseKeygen(const std::string& keyFile, std::ostream& out);

// Throws std::runtime_error (or ReleaseKeyError) with the reason; nothing is written to the
// version row unless the file is in the folder with its signature.
PublishedRelease PublishRelease(const GatewaySettings& settings, const PublishOptions& options,
                                std::ostream& out);

// `admin release-keygen KEYFILE` and `admin publish-release FILE --version X --key-file K
// [--exe NAME] [--ext EXT] [--url-base URL] [--update-type N]`; `words` start with "admin".
// Throws UsageError for a wrong command line.
bool IsReleaseCommand(const std::string& command);
void RunReleaseCommand(const std::vector<std::string>& words,
                       const std::map<std::string, std::string>& options,
                       const GatewaySettings& settings, std::ostream& out);

}  // namespace tarko::datacenter
