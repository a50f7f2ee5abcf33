// A fresh folder for one test, removed with everything in it at the end of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/guid_text.h"
#include "platform/environment.h"

namespace tarko::test {

class TempFolder {
 public:
  TempFolder() {
    std::filesystem::path base =
        platform::GetNonEmptyEnv("TARKO_TEST_TMP").value_or(std::filesystem::temp_directory_path());
    path_ = base / ("tarko-" + NewGUIDString().substr(1, 8));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Writes `content` to the relative path, creating folders on the way; returns the full path.
  std::string Write(const std::string& name, const std::string& content) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tarko::test
