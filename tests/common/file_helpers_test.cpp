/*
 * Checks the digest, file mask, cleanup, data folder and GUID helpers against fixed expected texts
 * and real files. Tests that touch the disk make their own TempFolder, whose Write returns the
 * full path, so a file can be created and handed to the helper in one expression. The folders go
 * when the test ends, so no test depends on what another left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/data_folder.h"
#include "common/file_md5.h"
#include "common/folder_cleanup.h"
#include "common/guid_text.h"
#include "common/temp_folder.h"
#include "common/text_sha1.h"

namespace tarko {
namespace {

namespace fs = std::filesystem;

TEST(FileMD5Test, KnownDigestsAndMissingFile) {
  test::TempFolder dir;
  EXPECT_EQ(GetFileMD5(dir.Write("empty", "")), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetFileMD5(dir.Write("abc", "abc")), "900150983CD24FB0D6963F7D28E17F72");
  std::string big(200000, '\0');  // more than one read, with NUL bytes
  // Only the length is checked: 16 digest bytes give 32 hex digits.
  EXPECT_EQ(GetFileMD5(dir.Write("big", big)).size(), 32u);
  EXPECT_THROW(GetFileMD5(dir / "missing"), std::runtime_error);
}

TEST(TextSha1Test, KnownDigests) {
  EXPECT_EQ(TextSha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(TextSha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The length 3 keeps the bytes after the NUL; a string built from the bare literal would stop at
  // "a", the very text the next check must tell apart.
  EXPECT_EQ(TextSha1(std::string("a\0b", 3)), TextSha1(std::string("a\0b", 3)));
  EXPECT_NE(TextSha1(std::string("a\0b", 3)), TextSha1("a"));
}

TEST(FileMaskTest, WildcardsIgnoreLetterCase) {
  struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"agent-2024-log.txt", "agent*-log.txt", true},
      {"AGENT.ZIP", "*.zip", true},
      {"agent.zip.part", "*.zip", false},
      {"a1.txt", "a?.txt", true},
      {"a12.txt", "a?.txt", false},
      {"README", "*.*", true},
      {"x", "*", true},
      {"abcabd", "*abd", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches) << c.name;
}

TEST(DeleteFilesInFolderTest, MaskRecursionAndLinks) {
  test::TempFolder dir, outside;
  dir.Write("a.zip", "");
  dir.Write("keep.txt", "");
  dir.Write("sub/b.ZIP", "");
  dir.Write("sub/deeper/c.zip", "");
  dir.Write("sub2/keep.txt", "");
  const std::string precious = outside.Write("d.zip", "");
  fs::create_directory_symlink(outside.path(), dir.path() / "link");
  // The owner loses write permission on the file, and the cleanup must still delete it.
  fs::permissions(dir / "a.zip", fs::perms::owner_read);

  // Without recursion only a.zip goes; the trailing slash must make no difference.
  DeleteFilesInFolder(dir.path().string() + "/", "*.zip", false);
  EXPECT_FALSE(fs::exists(dir / "a.zip"));
  EXPECT_TRUE(fs::exists(dir / "sub/b.ZIP"));

  DeleteFilesInFolder(dir.path().string(), "*.zip", true);
  EXPECT_FALSE(fs::exists(dir / "sub"));  // emptied, so removed
  EXPECT_TRUE(fs::exists(dir / "sub2/keep.txt"));
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(precious));  // the link went, its target stayed
  EXPECT_FALSE(fs::is_symlink(dir / "link"));

  DeleteFilesInFolder(dir / "missing", "*", true);  // nothing to do, nothing raised
}

TEST(DataFolderTest, DocumentsTarkoAndExecutableName) {
  test::TempFolder docs;
  EXPECT_EQ(ApplicationDataFolder(docs.path().string(), "agent.exe"), docs / "Tarko/agent.exe");
  EXPECT_TRUE(fs::is_directory(docs / "Tarko/agent.exe"));
  EXPECT_EQ(ApplicationDataFolder("", "agent.exe"), "");
}

TEST(GuidTextTest, BracedUpperCaseGroups) {
  const std::regex form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  const std::string a = NewGUIDString(), b = NewGUIDString();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  // 32 digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
  // The bytes appear in the order given, with hyphens after bytes 4, 6, 8 and 10.
  EXPECT_EQ(FormatGuidText({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x11, 0x22, 0x33,
                            0x44, 0x55, 0x66, 0x77}),
            "{01234567-89AB-CDEF-0011-223344556677}");
}

}  // namespace
}  // namespace tarko
