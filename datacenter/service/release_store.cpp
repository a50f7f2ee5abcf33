/*
 * Makes release keys, publishes signed agent files and finds published files by name.
 * RunReleaseCommand turns command-line words into a ReleaseKeygen or PublishRelease call.
 * Publishing checks its input first, then copies the file, signs the copy and writes the version
 * row last, so the row is not changed by a release that failed on the way. Publishing and lookup
 * share IsReleaseFileName, so a name refused for serving is refused for publishing too.
 */
#include "datacenter/service/release_store.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "common/file_md5.h"
#include "datacenter/core/command_line.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/database/admin_database.h"
#include "update/release_signature.h"
#include "update/version_compare.h"

namespace tarko::datacenter {
namespace fs = std::filesystem;
namespace {

// Replaces the whole content of an existing file.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("Cannot write " + path);
}

// Written beside the target and renamed, so the gateway never serves half a file.
void CopyInto(const std::string& from, const std::string& to) {
  // Being in the target's own folder keeps the rename within one file system. A leftover from an
  // interrupted copy is simply overwritten.
  const std::string part = to + ".part";
  fs::copy_file(from, part, fs::copy_options::overwrite_existing);
  fs::rename(part, to);
}

// The file's extension when it is a word (".zip", ".exe"), else "bin" (a version such as
// "agent-1.0.0.2" has no extension).
std::string FileExtension(const fs::path& file) {
  const std::string ext = file.has_extension() ? file.extension().string().substr(1) : "";
  // A name ending in a dot has an empty extension here and so gets "bin"; one digit is enough for
  // that too, as in ".mp3".
  bool word = !ext.empty();
  for (char c : ext) word = word && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  return word ? ext : "bin";
}

// Wildcard addresses say where to listen, not where agents can connect, and port 0 names no fixed
// port, so these cases need an explicit base.
std::string DefaultUrlBase(const GatewaySettings& settings) {
  if (settings.bindAddress.empty() || settings.bindAddress == "0.0.0.0" ||
      settings.bindAddress == "::" || settings.cdsPort == 0)
    throw std::runtime_error("The listener's address cannot be given to agents: give --url-base");
  return std::string(settings.tlsEnabled() ? "https://" : "http://") + settings.bindAddress + ":" +
         std::to_string(settings.cdsPort);
}

}  // namespace

// Without separators a name cannot leave the folder, and the leading-dot rule refuses "." and
// "..". A name such as "a..b" passes, as it is one plain file name.
bool IsReleaseFileName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The name is checked before the path is joined, because joining an absolute name would discard
// the folder.
std::string PublishedReleasePath(const std::string& folder, const std::string& name) {
  if (folder.empty() || !IsReleaseFileName(name)) return {};
  const fs::path path = fs::path(folder) / name;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link in the folder is not served even when
  // it points to a regular file. A failed lookup also ends in the empty answer, without an
  // exception.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return {};
  return path.string();
}

std::string ReleaseKeygen(const std::string& keyFile, std::ostream& out) {
  if (fs::exists(keyFile)) throw std::runtime_error(keyFile + " exists already; not replaced");
  const update::ReleaseKeyPair pair = update::NewReleaseKeyPair();
  // The file is made private before the key goes in.
  { std::ofstream create(keyFile, std::ios::binary); }
  fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  // Truncating and rewriting an existing file keeps its mode, so the key is only ever in the file
  // under the owner-only permissions set above.
  WriteFile(keyFile, pair.secretKeyHex + "\n");
  WriteFile(keyFile + ".pub", pair.publicKeyHex + "\n");
  out << "Release secret key written to " << keyFile << " (owner only)\n"
      << "Release public key (the agents' RELEASE_PUBLIC_KEY): " << pair.publicKeyHex << "\n";
  return pair.publicKeyHex;
}

PublishedRelease PublishRelease(const GatewaySettings& settings, const PublishOptions& options,
                                std::ostream& out) {
  if (settings.releasesFolder.empty())
    throw std::runtime_error("No releases folder is set (releases.folder)");
  (void)update::VersionNumber(options.version);  // refuses a text that is no version
  if (!fs::is_regular_file(options.file)) throw std::runtime_error("Cannot read " + options.file);
  // The key is read before anything is copied, so an unusable key file leaves the folder
  // untouched.
  const std::string secretKey = update::ReadReleaseSecretKeyFile(options.keyFile);
  if (options.updateType != 0 && options.updateType != 1)
    throw std::runtime_error("--update-type is 0 (installer) or 1 (executable)");

  const fs::path source(options.file);
  const std::string exe = options.exeName.empty() ? source.filename().string() : options.exeName;
  std::string ext = options.ext;
  if (ext.empty()) ext = FileExtension(source);
  PublishedRelease r;
  r.name = exe + "-" + options.version + "." + ext;
  if (!IsReleaseFileName(r.name) || !IsReleaseFileName(exe))
    throw std::runtime_error("'" + r.name + "' is not a name a release can be served under");
  const std::string base = options.urlBase.empty() ? DefaultUrlBase(settings) : options.urlBase;
  r.url = base + kReleasesPath + r.name;
  fs::create_directories(settings.releasesFolder);
  const std::string target = (fs::path(settings.releasesFolder) / r.name).string();
  CopyInto(options.file, target);
  // Checksum and signature of the copy that is served.
  r.md5 = GetFileMD5(target);
  r.signature = update::SignReleaseFile(target, secretKey);
  WriteFile(target + ".sig", r.signature + "\n");

  // When the database fails here, the file and its signature stay in the folder while the row
  // keeps its earlier values. The same command can be run again, since both files are overwritten.
  AdminDatabase db(settings);
  db.Execute(
      "INSERT INTO `tarko_office`.`tarko_application_version` (tarko_application_exe_name, "
      "current_application_version, download_ext, download_url, download_md5, "
      "download_signature, update_type_id) VALUES (" +
      QuoteString(exe) + ", " + QuoteString(options.version) + ", " + QuoteString(ext) + ", " +
      QuoteString(r.url) + ", " + QuoteString(r.md5) + ", " + QuoteString(r.signature) + ", " +
      std::to_string(options.updateType) +
      ") ON DUPLICATE KEY UPDATE current_application_version = "
      "VALUES(current_application_version), "
      "download_ext = VALUES(download_ext), download_url = VALUES(download_url), download_md5 = "
      "VALUES(download_md5), download_signature = VALUES(download_signature), update_type_id = "
      "VALUES(update_type_id)");
  out << "Release " << options.version << " of " << exe << " published as " << r.url << "\n";
  return r;
}

bool IsReleaseCommand(const std::string& command) {
  return command == "release-keygen" || command == "publish-release";
}

// Whatever is not "release-keygen" is handled as a publish, so callers ask IsReleaseCommand first.
void RunReleaseCommand(const std::vector<std::string>& words,
                       const std::map<std::string, std::string>& options,
                       const GatewaySettings& settings, std::ostream& out) {
  // The three words are "admin", the command and one file path.
  if (words.size() != 3) throw UsageError(kUsage);
  if (words[1] == "release-keygen") {
    if (!options.empty()) throw UsageError(kUsage);
    ReleaseKeygen(words[2], out);
    return;
  }
  PublishOptions p;
  p.file = words[2];
  for (const auto& [key, value] : options) {
    if (key == "version") {
      p.version = value;
    } else if (key == "key-file") {
      p.keyFile = value;
    } else if (key == "exe") {
      p.exeName = value;
    } else if (key == "ext") {
      p.ext = value;
    } else if (key == "url-base") {
      p.urlBase = value;
    } else if (key == "update-type") {
      // Only the exact texts "0" and "1" are taken; anything else, such as "2" or "01", becomes
      // -1, which PublishRelease refuses.
      p.updateType = value == "0" ? 0 : value == "1" ? 1 : -1;
    } else {
      throw UsageError("Unknown option --" + key);
    }
  }
  // An option given with an empty value counts as missing.
  if (p.version.empty() || p.keyFile.empty())
    throw UsageError("publish-release needs --version X and --key-file K");
  PublishRelease(settings, p, out);
}

}  // namespace tarko::datacenter
