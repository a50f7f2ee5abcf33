/*
 * Checks how a file version is read out of executables that the tests build in memory with TinyPe.
 * Each image is written to a temporary folder and read back through ReadFileVersion, so headers,
 * resource tree and version block are exercised together. ParseVersionInfo is also fed a bare
 * version block, which reaches the block parser without the file around it. Files without a usable
 * version must give nullopt.
 */
#include "platform/pe_version_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/temp_folder.h"
#include "platform/file_version.h"
#include "platform/tiny_pe.h"

namespace tarko {
namespace {

using test::TinyPe;
using test::TinyPeVersion;

// The string is built from the byte range and not from a C string, so the many zero bytes of the
// image are kept.
std::string WriteExecutable(const test::TempFolder& dir, const std::vector<uint8_t>& bytes) {
  return dir.Write("program.exe", std::string(bytes.begin(), bytes.end()));
}

TEST(FileVersionTest, TextFirstThenFixedVersion) {
  // The text wins when both versions exist. An empty text counts as none, so the third case falls
  // back to the numbers 5, 0, 65535, 12.
  struct Case {
    TinyPeVersion version;
    std::optional<std::string> expected;
  } cases[] = {
      {{"3.55.10.1", std::array<uint16_t, 4>{1, 2, 3, 4}, false}, "3.55.10.1"},
      {{"3.55.10.1", std::nullopt, true}, "3.55.10.1"},
      {{"", std::array<uint16_t, 4>{5, 0, 65535, 12}, false}, "5.0.65535.12"},
      {{std::nullopt, std::array<uint16_t, 4>{2, 1, 0, 7}, true}, "2.1.0.7"},
      {{std::nullopt, std::nullopt, false}, std::nullopt},
  };
  test::TempFolder dir;
  for (const auto& c : cases) {
    std::string path = WriteExecutable(dir, TinyPe::Executable(c.version));
    EXPECT_EQ(platform::ReadFileVersion(path), c.expected) << c.expected.value_or("none");
  }
}

TEST(FileVersionTest, NotAnExecutableHasNoVersion) {
  test::TempFolder dir;
  EXPECT_EQ(platform::ReadFileVersion(dir / "missing.exe"), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(dir.Write("text.exe", "MZ but nothing else")), std::nullopt);
}

// Every cut and every single damaged byte must give an answer or nullopt, never a crash or a
// read outside the data.
TEST(FileVersionTest, DamagedFilesAreRefusedSafely) {
  const auto good = TinyPe::Executable({"1.2.3.4", std::array<uint16_t, 4>{1, 2, 3, 4}, false});
  test::TempFolder dir;
  for (size_t length = 0; length < good.size(); ++length) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
    // Losing even the last byte must give nullopt, not a version from the part that is left.
    EXPECT_EQ(platform::ReadFileVersion(WriteExecutable(dir, cut)), std::nullopt) << length;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    auto damaged = good;
    // XOR with 0xFF flips every bit, so the byte is sure to change. The result is not compared,
    // since some bytes, such as those of the company name, do not affect the version.
    damaged[at] ^= 0xFF;
    (void)platform::ReadFileVersion(WriteExecutable(dir, damaged));
  }
  const auto info = TinyPe::VersionInfo({"1.2.3.4", std::nullopt, false});
  for (size_t at = 0; at < info.size(); ++at) {
    auto damaged = info;
    // In the high byte of a length field this claims at least 0xFF00 = 65280 bytes, far more than
    // the block holds.
    damaged[at] = 0xFF;
    (void)platform::ParseVersionInfo(damaged);
  }
}

TEST(FileVersionTest, OwnVersionComesFromTheBuild) {
  // The expected text has to change together with the version set in the build.
  EXPECT_EQ(platform::OwnFileVersion(), "1.0.0.1");
}

}  // namespace
}  // namespace tarko
