#include "common/folder_cleanup.h"

#include <filesystem>
#include <vector>

#include "common/ascii_text.h"

namespace tarko {
namespace fs = std::filesystem;
namespace {

bool Match(const char* name, const char* mask) {
  // Iterative glob with one back-track point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && AsciiLower(*mask) == AsciiLower(*name))) {
      ++mask;
      ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

void RemoveEntry(const fs::path& path) {
  std::error_code ec;
  if (fs::remove(path, ec)) return;
  // A write-protected file: give the owner write permission and try once more.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                  ec);
  fs::remove(path, ec);
}

}  // namespace

bool MatchesFileMask(const std::string& name, const std::string& mask) {
  if (mask == "*.*") return true;
  return Match(name.c_str(), mask.c_str());
}

void DeleteFilesInFolder(const std::string& folder, const std::string& mask, bool recursive) {
  std::error_code ec;
  std::vector<fs::path> subfolders;
  for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    const bool isLink = entry.is_symlink(typeError);
    const bool isFolder = !isLink && entry.is_directory(typeError);
    if (isFolder) {
      subfolders.push_back(entry.path());
    } else if (MatchesFileMask(entry.path().filename().string(), mask)) {
      RemoveEntry(entry.path());
    } else if (recursive && isLink && fs::is_directory(entry.path(), typeError)) {
      RemoveEntry(entry.path());  // a linked folder goes as a link; its target is not ours
    }
  }
  if (!recursive) return;
  for (const fs::path& sub : subfolders) {
    fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add, ec);
    DeleteFilesInFolder(sub.string(), mask, true);
    fs::remove(sub, ec);  // stays when something in it could not go
  }
}

}  // namespace tarko
