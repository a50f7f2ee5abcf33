// TWardexNewVersionAutoUpdateThread: keeps the agent current. Every pass it makes sure the
// support files are present, reports the running version at the datacenter, looks up the newest
// release of the same executable, downloads it into the data folder, checks it (MD5 as a transfer
// check, then the release signature against the release public key of the agent's settings) and
// installs it. All its messages go to the diagnostic log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/file_download.h"
#include "update/release_installer.h"
#include "update/support_files.h"
#include "workerbase/base_remote_client.h"
#include "workerbase/wardex_base_thread.h"

namespace tarko::update {

struct AutoUpdateSettings {
  // The release public key (64 hexadecimal digits). Empty: releases are looked up and reported,
  // never installed.
  std::string releasePublicKey;
  DownloadLimits download;
  std::vector<SupportFile> supportFiles = AgentSupportFiles();
  std::string executablePath;  // empty: the running executable
  std::string currentVersion;  // empty: this program's own version
  std::vector<std::string> restartArguments;
  std::function<void(int exitCode)> endProcess;    // empty: end the process at once
  workerbase::BaseRemoteClient* client = nullptr;  // none: the shared client
  // Waits; shortened by tests.
  int minuteMs = 60000;
  int downloadRetryPauseMs = 5000;
  int configuredPollMs = 1000;  // while the datacenter is not known yet
};

class TWardexNewVersionAutoUpdateThread : public workerbase::TWardexBaseThread {
 public:
  explicit TWardexNewVersionAutoUpdateThread(AutoUpdateSettings settings = {});
  ~TWardexNewVersionAutoUpdateThread() override;

  // One check: status row, look-up, download, verification, installation.
  void CheckForNewVersion();

  std::string FCurrentApplicationVersion;
  std::string FNewApplicationVersion;
  bool FDownloadComplete = false;
  int32_t FSleepMinute = 0;  // minutes between checks; 0 means 15

 protected:
  void Execute() override;

 private:
  struct Release {
    std::string version;
    std::string ext;
    std::string url;
    std::string md5;
    std::string signature;
    int updateTypeId = 0;
  };

  workerbase::BaseRemoteClient& Client();
  std::string ExeName() const;
  std::string UnitCode();
  void UpdateVersionStatus(const std::string& hospitalCode);
  bool ReadRelease(Release& release);
  std::string DownloadFileName(const Release& release) const;
  std::string FileMD5OrError(const std::string& file);
  bool DownloadFile(const std::string& url, const std::string& target);
  bool DownloadVerified(const Release& release, const std::string& target);
  bool SignatureHolds(const std::string& file, const std::string& signature);
  void InstallNewVersion(const std::string& file, const Release& release);

  AutoUpdateSettings FSettings;
};

}  // namespace tarko::update
