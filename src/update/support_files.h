// Support files: libraries the agent's executable needs beside it that the system may lack. They
// are looked for in the Windows directory, the system directory and the agent's folder, and a
// missing one is downloaded into the agent's folder, but only when its detached signature (the
// file's URL + ".sig") verifies against the release public key.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "update/file_download.h"

namespace tarko::update {

struct SupportFile {
  std::string name;  // file name, e.g. "libexample.so"
  std::string url;
};

// This platform's list. The agent's executable here needs only libraries its package depends on
// (the MySQL client library, libcurl, ...), so the list is empty.
std::vector<SupportFile> AgentSupportFiles();

struct SupportFileSettings {
  std::vector<std::string> folders;  // where a present file counts (the agent's folder last)
  std::string agentFolder;           // where a missing one goes
  std::string releasePublicKey;      // empty: nothing is downloaded
  DownloadLimits download;
  // The download step, logged like the release download.
  std::function<bool(const std::string& url, const std::string& target)> download_file;
};

// Each file, errors logged and ignored: nothing when present in one of the folders, else
// downloaded to a temporary file, verified and renamed into the agent's folder.
void EnsureSupportFiles(const std::vector<SupportFile>& files, const SupportFileSettings& settings);

}  // namespace tarko::update
