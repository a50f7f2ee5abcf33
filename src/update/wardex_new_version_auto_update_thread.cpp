#include "update/wardex_new_version_auto_update_thread.h"

#include <filesystem>
#include <mutex>

#include "common/ascii_text.h"
#include "common/command_line.h"
#include "common/diagnostic_log.h"
#include "common/file_md5.h"
#include "common/folder_cleanup.h"
#include "common/globals.h"
#include "common/number_text.h"
#include "dataaccess/mysql/sql_text.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "platform/computer_name.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "update/release_signature.h"
#include "update/version_compare.h"

namespace tarko::update {
namespace fs = std::filesystem;
namespace {

using diag::LogError;
using diag::LogMessage;

constexpr int kDefaultSleepMinute = 15;
constexpr int kDownloadRounds = 11;

// Returns the quotes as well, so the SQL texts around it add none of their own.
std::string Literal(const std::string& value) {
  return dataaccess::EngineStringLiteral(value, '"');
}

// A column the result lacks reads as empty text, so a release table without download_signature
// leads to a malformed signature and no installation, not to an exception.
std::string FieldText(packet::ClientDataSet& ds, const char* name) {
  return ds.fieldIndex(name) < 0 ? std::string() : ds.fieldByName(name).asString();
}

}  // namespace

TWardexNewVersionAutoUpdateThread::TWardexNewVersionAutoUpdateThread(AutoUpdateSettings settings)
    : FSettings(std::move(settings)) {
  SetName("TWardexNewVersionAutoUpdateThread");
  if (FSettings.executablePath.empty()) FSettings.executablePath = platform::ExecutablePath();
}

TWardexNewVersionAutoUpdateThread::~TWardexNewVersionAutoUpdateThread() {
  // Must happen here: settings_ is destroyed before the base destructor runs, and a still running
  // Execute reads it.
  Stop();
}

workerbase::BaseRemoteClient& TWardexNewVersionAutoUpdateThread::Client() {
  return FSettings.client != nullptr ? *FSettings.client : workerbase::BaseRemoteClient::Shared();
}

std::string TWardexNewVersionAutoUpdateThread::ExeName() const {
  return fs::path(FSettings.executablePath).filename().string();
}

// The master connection gives no code when the agent passes none; the unit the shared client
// speaks for is then the code, since the gateway takes status rows of that unit only.
std::string TWardexNewVersionAutoUpdateThread::UnitCode() {
  if (!FHospitalCode.empty()) return FHospitalCode;
  const std::string unit = Client().DatacenterUnit();
  return unit.empty() ? std::string("00000") : unit;
}

void TWardexNewVersionAutoUpdateThread::Execute() {
  if (FSleepMinute == 0) FSleepMinute = kDefaultSleepMinute;
  // The agent gives no master connection; trying one anyway would only log a failed login to
  // whatever server listens on the default socket.
  if (!FMHost.empty()) {
    try {
      OpenMasterConnection();
    } catch (const std::exception&) {
      // no master connection: the hospital code stays empty
    }
  }
  DeleteFilesInFolder(FApplicationDataPath + "/", ExeName() + "-*-log.txt", false);
  LogMessage("Appdata = " + FApplicationDataPath);
  // Calls before the engine has pointed the shared client at the gateway would only fail slowly
  // while holding the client.
  while (!Client().HasDatacenter() && SleepUnlessTerminated(FSettings.configuredPollMs)) {
  }
  while (!Terminated()) {
    bool failed = false;
    try {
      LogMessage("Application auto update thread start");
      SupportFileSettings support;
      const std::string agentFolder = fs::path(FSettings.executablePath).parent_path().string();
      support.folders = {platform::WindowsDirectory(), platform::SystemDirectory(), agentFolder};
      support.agentFolder = agentFolder;
      support.releasePublicKey = FSettings.releasePublicKey;
      support.download = FSettings.download;
      support.download_file = [this](const std::string& url, const std::string& target) {
        return DownloadFile(url, target);
      };
      EnsureSupportFiles(FSettings.supportFiles, support);
      CheckForNewVersion();
      LogMessage("Application auto update thread finish");
    } catch (const std::exception& e) {
      LogError(e.what());
      failed = true;
    }
    if (failed) {
      // A pass that fails every time (a version text that is no version, say) must not turn
      // into a tight loop against the datacenter.
      SleepUnlessTerminated(FSettings.minuteMs);
      continue;
    }
    for (int left = FSleepMinute; left > 0 && !Terminated(); --left) {
      LogMessage("Auto check new version in " + std::to_string(left) + " Min.");
      if (!SleepUnlessTerminated(FSettings.minuteMs)) break;
    }
  }
  CloseMasterConnection();
}

void TWardexNewVersionAutoUpdateThread::CheckForNewVersion() {
  LogMessage("Current EXE : " + FSettings.executablePath);
  FCurrentApplicationVersion =
      FSettings.currentVersion.empty() ? platform::OwnFileVersion() : FSettings.currentVersion;
  {
    MutexLock lock(GlobalVersionLock);
    GlobalApplicationVersion = FCurrentApplicationVersion;
  }
  LogMessage("Current version : " + FCurrentApplicationVersion);
  LogMessage("Begin check new version");
  FDownloadComplete = false;
  try {
    UpdateVersionStatus(UnitCode());
  } catch (const std::exception& e) {
    LogError(e.what());
  }

  Release release;
  if (!ReadRelease(release)) {
    LogMessage("Application database not found");
    return;
  }
  LogMessage("Found application database");
  FNewApplicationVersion = release.version;
  LogMessage("New version : " + FNewApplicationVersion);
  if (!IsNewerVersion(FCurrentApplicationVersion, FNewApplicationVersion)) {
    LogMessage("No newer version found");
    return;
  }
  if (FSettings.releasePublicKey.empty()) {
    LogError("No release public key configured (RELEASE_PUBLIC_KEY) : version " +
             FNewApplicationVersion + " is not installed");
    return;
  }
  RequireReleasePublicKey(FSettings.releasePublicKey);

  LogMessage("Start download new version : " + release.url);
  const std::string file = DownloadFileName(release);
  bool present = false;
  if (fs::exists(file)) {
    const std::string md5 = FileMD5OrError(file);
    LogMessage("Download exists md5 : " + md5);
    present = AsciiUpperCase(md5) == AsciiUpperCase(release.md5);
    LogMessage(present ? "Exist file checksum match no download"
                       : "Exist file checksum not match redownload");
  }
  if (!present && !DownloadVerified(release, file)) return;
  // Checked again right before use: a file kept from an earlier pass is trusted no more than a
  // new one.
  if (!SignatureHolds(file, release.signature)) {
    std::error_code ec;
    fs::remove(file, ec);
    return;
  }
  FDownloadComplete = true;
  InstallNewVersion(file, release);
}

// Aims at one row per unit, executable and computer: an existing row is edited, otherwise one is
// appended with a serial number from the database.
void TWardexNewVersionAutoUpdateThread::UpdateVersionStatus(const std::string& hospitalCode) {
  LogMessage("Begin update online version status");
  const std::string sql =
      "select * from tarko_application_status  where hospcode=" + Literal(hospitalCode) +
      " and tarko_application_exe_name=" + Literal(ExeName()) +
      "  and computer_name=" + Literal(platform::GetLocalComputerName());
  const std::optional<packet::DataPacket> rows = Client().CallGetCDS(sql);
  if (!rows) throw std::runtime_error("No data packet returned [" + sql + "]");
  packet::ClientDataSet ds(*rows);
  if (ds.recordCount() > 0) {
    ds.first();
    ds.edit();
  } else {
    ds.append();
    ds.fieldByName("tarko_application_status_id")
        .setValue(Client().GetCDSValue(
            "select tarko_office.get_serialnumber(\"tarko_application_status_id\") as cc"));
  }
  ds.fieldByName("hospcode").setValue(hospitalCode);
  ds.fieldByName("tarko_application_exe_name").setValue(ExeName());
  ds.fieldByName("computer_name").setValue(platform::GetLocalComputerName());
  ds.fieldByName("current_version").setValue(FCurrentApplicationVersion);
  // The time is the database's, so rows of computers with differing clocks stay comparable.
  ds.fieldByName("last_update").setValue(Client().GetCDSValue("select now() as cc"));
  ds.post();
  if (ds.changeCount() > 0) Client().CallUpdateCDS(ds.delta(), sql);
  LogMessage("Update online version status done.");
}

bool TWardexNewVersionAutoUpdateThread::ReadRelease(Release& release) {
  const std::string sql =
      "select * from tarko_office.tarko_application_version  where tarko_application_exe_name = " +
      Literal(ExeName());
  const std::optional<packet::DataPacket> rows = Client().CallGetCDS(sql);
  if (!rows || rows->rowCount() == 0) return false;
  packet::ClientDataSet ds(*rows);
  ds.first();
  release.version = FieldText(ds, "current_application_version");
  release.ext = FieldText(ds, "download_ext");
  release.url = FieldText(ds, "download_url");
  release.md5 = FieldText(ds, "download_md5");
  release.signature = FieldText(ds, "download_signature");
  const std::string type = FieldText(ds, "update_type_id");
  // Empty means type 0; text that is no number makes std::stoi throw, which fails the pass.
  release.updateTypeId = type.empty() ? 0 : std::stoi(type);
  return true;
}

std::string TWardexNewVersionAutoUpdateThread::DownloadFileName(const Release& release) const {
  // The version and extension come from the datacenter: they name a file in the data folder
  // only, never another folder.
  std::string name = ExeName() + ".newversion." + release.version + "." + release.ext;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return FApplicationDataPath + "/" + name;
}

std::string TWardexNewVersionAutoUpdateThread::FileMD5OrError(const std::string& file) {
  try {
    return GetFileMD5(file);
  } catch (const std::exception& e) {
    LogError(e.what());
    // This word cannot equal an MD5 in hexadecimal, so an unreadable file is handled as a checksum
    // mismatch.
    return "Error";
  }
}

bool TWardexNewVersionAutoUpdateThread::DownloadFile(const std::string& url,
                                                     const std::string& target) {
  LogMessage("Indy Start download file : " + target + " from " + url);
  const DownloadResult r = DownloadToFile(url, target, FSettings.download);
  if (!r.ok) {
    LogError("Indy download error : " + r.error);
    return false;
  }
  LogMessage("Indy Download done. : " + FormatNumberText(std::to_string(r.bytes)) + " Bytes");
  return true;
}

bool TWardexNewVersionAutoUpdateThread::DownloadVerified(const Release& release,
                                                         const std::string& target) {
  // The download stays a temporary file until its checksum and signature hold.
  const std::string part = target + ".part";
  bool good = false;
  for (int round = 1; round <= kDownloadRounds && !Terminated(); ++round) {
    DownloadFile(release.url, part);
    const std::string md5 = FileMD5OrError(part);
    if (AsciiUpperCase(md5) == AsciiUpperCase(release.md5)) {
      LogMessage("Download file seem to be ok");
      good = true;
      break;
    }
    LogMessage("Download file has bad checksum  local = " + md5 + " remote = " + release.md5 +
               "  redownload");
    std::error_code ec;
    LogMessage(fs::remove(part, ec) ? "Delete file ok" : "Failed to delete file");
    if (round < kDownloadRounds) SleepUnlessTerminated(FSettings.downloadRetryPauseMs);
  }
  if (!good) {
    LogError("Error download file !!!");
    return false;
  }
  std::error_code ec;
  if (!SignatureHolds(part, release.signature)) {
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, target, ec);
  if (ec) {
    LogError("Cannot keep the download : " + ec.message());
    fs::remove(part, ec);
    return false;
  }
  return true;
}

bool TWardexNewVersionAutoUpdateThread::SignatureHolds(const std::string& file,
                                                       const std::string& signature) {
  switch (VerifyReleaseFile(file, signature, FSettings.releasePublicKey)) {
    case SignatureCheck::Valid:
      LogMessage("Release signature verified");
      return true;
    case SignatureCheck::Malformed:
      LogError("Release signature missing or malformed : not installed");
      return false;
    case SignatureCheck::DoesNotVerify:
      LogError("Release signature does not verify against the release public key : not installed");
      return false;
    case SignatureCheck::Unreadable:
      LogError("Cannot read the download to verify it : not installed");
      return false;
  }
  return false;
}

void TWardexNewVersionAutoUpdateThread::InstallNewVersion(const std::string& file,
                                                          const Release& release) {
  InstallSettings install;
  install.executablePath = FSettings.executablePath;
  install.dataFolder = FApplicationDataPath;
  install.restartArguments = FSettings.restartArguments;
  install.endProcess = FSettings.endProcess;
  ReleaseInstaller(install).Install(file, release.ext, release.updateTypeId, release.version);
}

}  // namespace tarko::update
