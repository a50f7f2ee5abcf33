/*
 * Unpacks a ZIP archive into a folder with libzip, one entry at a time in archive order. Each name
 * is normalised and checked before anything is created for it, then the data is copied through one
 * reused buffer. The first failure throws and ends the extraction, and the unique_ptr closers
 * release the entry and the archive on that path too.
 */
#include "update/zip_extract.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarko::update {
namespace {

struct ArchiveCloser {
  // The archive is only read, so it is closed with zip_discard, which writes nothing back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Expects a normalised path: a/../b arrives as b and passes, a/../../b arrives as ../b and is
// refused. An empty name is refused as well.
bool StaysInside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory())
    return false;
  for (const auto& part : name)
    if (part == "..") return false;
  return true;
}

}  // namespace

void ExtractZipArchive(const std::string& archive, const std::string& folder) {
  int error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!zip) throw std::runtime_error("Cannot open the ZIP archive " + archive);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  std::vector<char> buffer(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) throw std::runtime_error("Cannot read the ZIP archive " + archive);
    const std::string name(raw);
    const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    if (!StaysInside(relative))
      throw std::runtime_error("The ZIP entry " + name + " would leave the data folder");
    const std::filesystem::path target = std::filesystem::path(folder) / relative;
    // ZIP marks a folder by a trailing slash; such an entry has no data to copy.
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(target);
      continue;
    }
    // An archive need not list folders before the files in them.
    std::filesystem::create_directories(target.parent_path());
    std::unique_ptr<zip_file_t, EntryCloser> entry(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) throw std::runtime_error("Cannot read the ZIP entry " + name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot write " + target.string());
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) throw std::runtime_error("Cannot read the ZIP entry " + name);
      if (n == 0) break;
      out.write(buffer.data(), static_cast<std::streamsize>(n));
    }
    if (!out) throw std::runtime_error("Cannot write " + target.string());
  }
}

}  // namespace tarko::update
