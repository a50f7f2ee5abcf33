/*
 * Answers folder queries with POSIX paths: three are fixed, and the documents folder is looked up
 * in order. XDG_DOCUMENTS_DIR from the environment wins, then the desktop's user-dirs file, then
 * Documents under the home folder. Without a home folder the last two steps are skipped and the
 * result is empty.
 */
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "platform/environment.h"
#include "platform/folders.h"

namespace tarko::platform {
namespace {

std::string HomeDirectory() {
  if (auto home = GetNonEmptyEnv("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry; only the null `found` tells.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from the user-dirs file the desktop keeps.
std::optional<std::string> DocumentsFromUserDirs(const std::string& home) {
  std::string configHome = GetNonEmptyEnv("XDG_CONFIG_HOME").value_or(home + "/.config");
  std::ifstream in(configHome + "/user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // With home /home/u, "$HOME/Docs" becomes /home/u/Docs; 5 is the length of "$HOME".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // A relative or empty entry ends the search, and the caller falls back to Documents.
    if (value.empty() || value.front() != '/') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::string NativeWindowsDirectory() {
  return "/etc";
}

std::string NativeSystemDirectory() {
  return "/usr/lib";
}

std::string NativeCommonAppDataDirectory() {
  return "/var/lib";
}

std::string NativeDocumentsDirectory() {
  if (auto direct = GetNonEmptyEnv("XDG_DOCUMENTS_DIR")) return *direct;
  std::string home = HomeDirectory();
  if (home.empty()) return {};
  if (auto fromFile = DocumentsFromUserDirs(home)) return *fromFile;
  return home + "/Documents";
}

}  // namespace tarko::platform
