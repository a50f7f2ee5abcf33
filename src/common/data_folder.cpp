/*
 * The no-argument overload looks up both inputs from the platform and passes them to the other,
 * which builds the path and creates the folders.
 */
#include "common/data_folder.h"

#include <filesystem>

#include "platform/folders.h"
#include "platform/process.h"

namespace tarko {
namespace fs = std::filesystem;

std::string ApplicationDataFolder(const std::string& documentsFolder,
                                  const std::string& executableFileName) {
  // Without this return the path would start at the filesystem root, as "/Tarko".
  if (documentsFolder.empty()) return {};
  std::string folder = documentsFolder + "/Tarko";
  std::error_code ec;
  fs::create_directories(folder, ec);
  folder += "/" + executableFileName;
  fs::create_directory(folder, ec);
  return folder;
}

std::string ApplicationDataFolder() {
  return ApplicationDataFolder(platform::DocumentsDirectory(),
                               fs::path(platform::ExecutablePath()).filename().string());
}

}  // namespace tarko
