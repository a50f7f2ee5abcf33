/*
 * Puts missing support files into the agent's folder after checking their signatures.
 * EnsureSupportFiles takes the files one by one, skips those found in a listed folder and hands
 * the rest to Fetch. Fetch downloads the file and its signature under temporary names, verifies,
 * and renames last, so the final name is given only to verified bytes.
 */
#include "update/support_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/diagnostic_log.h"
#include "update/release_signature.h"

namespace tarko::update {
namespace fs = std::filesystem;
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Present(const SupportFile& file, const SupportFileSettings& settings) {
  // A folder that cannot be examined counts as not holding the file. Existence is the whole test;
  // contents are not compared.
  std::error_code ec;
  for (const auto& folder : settings.folders)
    if (fs::exists(fs::path(folder) / file.name, ec)) return true;
  return false;
}

void Fetch(const SupportFile& file, const SupportFileSettings& settings) {
  if (settings.releasePublicKey.empty()) {
    diag::LogError("Support file " + file.name +
                   " is missing and no release public key is configured: not downloaded");
    return;
  }
  const std::string target = (fs::path(settings.agentFolder) / file.name).string();
  const std::string part = target + ".part";
  const std::string sigPart = target + ".sig.part";
  std::error_code ec;
  if (!settings.download_file(file.url, part)) return;
  DownloadLimits sigLimits = settings.download;
  // A signature is 128 hexadecimal digits, so 1024 bytes leave room for blanks and line ends
  // without allowing a large answer.
  sigLimits.maxBytes = 1024;
  const DownloadResult sig = DownloadToFile(file.url + ".sig", sigPart, sigLimits);
  const std::string signature = sig.ok ? ReadText(sigPart) : std::string();
  fs::remove(sigPart, ec);
  if (!sig.ok) {
    diag::LogError("Support file " + file.name + " has no signature (" + sig.error +
                   "): not installed");
    fs::remove(part, ec);
    return;
  }
  if (VerifyReleaseFile(part, signature, settings.releasePublicKey) != SignatureCheck::Valid) {
    diag::LogError("Support file " + file.name +
                   " does not verify against the release public key: not installed");
    fs::remove(part, ec);
    return;
  }
  fs::rename(part, target, ec);
  if (ec) {
    diag::LogError("Cannot put support file " + file.name + " in place: " + ec.message());
    fs::remove(part, ec);
    return;
  }
  diag::LogMessage("Support file " + file.name + " installed");
}

}  // namespace

std::vector<SupportFile> AgentSupportFiles() {
  return {};
}

void EnsureSupportFiles(const std::vector<SupportFile>& files,
                        const SupportFileSettings& settings) {
  for (const auto& file : files) {
    // The try block sits inside the loop so that an exception for one file, such as
    // ReleaseKeyError for a bad key, leaves the next files their turn.
    try {
      if (!Present(file, settings)) Fetch(file, settings);
    } catch (const std::exception& e) {
      diag::LogError("Support file " + file.name + ": " + e.what());
    }
  }
}

}  // namespace tarko::update
