// Release version texts, release signatures and ZIP extraction: what decides whether a download
// may be installed.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/temp_folder.h"
#include "update/release_signature.h"
#include "update/version_compare.h"
#include "update/zip_extract.h"

namespace tarko::update {
namespace {

// Exercises three separate checks on small inputs made on the spot. Version texts are turned into
// numbers and compared, files are signed with fresh key pairs and verified after one thing is
// changed, and archives built with libzip are unpacked into a temporary folder. Signature problems
// come back as a SignatureCheck value, while bad versions, keys and archives are reported by
// exceptions.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(VersionCompareTest, NewerOnlyWhenTheCandidateIsGreater) {
  const struct {
    const char* current;
    const char* candidate;
    bool newer;
  } cases[] = {
      {"3.55.10.1", "3.55.10.2", true},     {"3.55.10.1", "3.55.9.99", false},
      {"3.55.10.1", "3.56.0.0", true},      {"3.55.10.1", "3.55.10.1", false},
      {"1.0.0.1", "1.0.0.10", true},        {"1.0.0.10", "1.0.0.9", false},
      {"9.99.9999.9999", "10.0.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.candidate);
    EXPECT_EQ(IsNewerVersion(c.current, c.candidate), c.newer);
  }
  // The second part takes two decimal places and the third and fourth take four each: 3, 55, 0010,
  // 0001 read together give 35500100001. By the same rule 9.99.9999.9999 lies exactly one below
  // 10.0.0.0.
  EXPECT_EQ(VersionNumber("3.55.10.1"), 35500100001);
}

TEST(VersionCompareTest, TextsThatAreNoVersionAreRefused) {
  // Fewer than four parts, letters, or a part wider than its place (which would shift the
  // others and compare wrongly).
  for (const char* bad : {"1.0.0", "1.0.0.x", "", "1.0.0.12345", "123.0.0.1"}) {
    SCOPED_TRACE(bad);
    // With four places for the last part, 12345 would carry into the third and make 1.0.0.12345
    // equal to 1.0.1.2345.
    EXPECT_THROW(VersionNumber(bad), VersionTextError);
  }
}

class ReleaseSignatureTest : public ::testing::Test {
 protected:
  test::TempFolder dir_;
  ReleaseKeyPair key_ = NewReleaseKeyPair();
  // The length is explicit because the body holds a NUL, which would otherwise end the string. The
  // 20 bytes are \x7f, 16 characters of text, \0, \xff and the literal's own terminator. The
  // literal is split after \x7f because E is a hex digit and would be read as part of the escape.
  std::string file_ = dir_.Write("release.bin", std::string("\x7f"
                                                            "ELF release body\0\xff",
                                                            20));
};

TEST_F(ReleaseSignatureTest, OnlyTheSignedBytesUnderTheRightKeyVerify) {
  const std::string sig = SignReleaseFile(file_, key_.secretKeyHex);
  EXPECT_EQ(sig.size(), 128u);
  EXPECT_EQ(VerifyReleaseFile(file_, sig, key_.publicKeyHex), SignatureCheck::Valid);

  const ReleaseKeyPair other = NewReleaseKeyPair();
  EXPECT_EQ(VerifyReleaseFile(file_, sig, other.publicKeyHex), SignatureCheck::DoesNotVerify);

  std::string flipped = sig;
  // One hex digit is swapped for another, so the signature stays well formed and fails in
  // verification, not as Malformed.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  EXPECT_EQ(VerifyReleaseFile(file_, flipped, key_.publicKeyHex), SignatureCheck::DoesNotVerify);

  const std::string tampered = dir_.Write("tampered.bin",
                                          "\x7f"
                                          "ELF release body!!!!");
  EXPECT_EQ(VerifyReleaseFile(tampered, sig, key_.publicKeyHex), SignatureCheck::DoesNotVerify);

  // In turn: empty, two digits short, two digits too long, and the right length with two
  // characters that are not hex.
  for (const std::string& malformed :
       {std::string(), sig.substr(2), sig + "00", "zz" + sig.substr(2)})
    EXPECT_EQ(VerifyReleaseFile(file_, malformed, key_.publicKeyHex), SignatureCheck::Malformed);
  EXPECT_EQ(VerifyReleaseFile(dir_ / "missing.bin", sig, key_.publicKeyHex),
            SignatureCheck::Unreadable);
}

TEST_F(ReleaseSignatureTest, KeysAreCheckedAndTheKeyFileIsRead) {
  EXPECT_THROW(VerifyReleaseFile(file_, std::string(128, '0'), "abc"), ReleaseKeyError);
  // A public key given where the secret one belongs is refused, both here and when it is read from
  // a key file below.
  EXPECT_THROW(SignReleaseFile(file_, key_.publicKeyHex), ReleaseKeyError);
  // Blanks and the line end around the key must be dropped on reading.
  const std::string keyFile = dir_.Write("release.key", "  " + key_.secretKeyHex + "\n");
  EXPECT_EQ(ReadReleaseSecretKeyFile(keyFile), key_.secretKeyHex);
  EXPECT_THROW(ReadReleaseSecretKeyFile(dir_.Write("pub.key", key_.publicKeyHex)), ReleaseKeyError);
}

// libzip does not copy the buffers given to zip_source_buffer and reads them when the archive is
// closed, so the entries must live until zip_close returns.
std::string MakeZip(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, body] : entries) {
    zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  zip_close(z);
  return path;
}

TEST(ZipExtractTest, ExtractsIntoTheFolderAndRefusesEntriesThatLeaveIt) {
  test::TempFolder dir;
  const std::string out = dir / "data";
  std::filesystem::create_directories(out);
  // An existing file of the same name must be overwritten by the extraction.
  std::ofstream(out + "/agent") << "old";
  ExtractZipArchive(MakeZip(dir / "ok.zip", {{"agent", "new agent"}, {"lib/x.so", "x"}}), out);
  EXPECT_EQ(ReadFile(out + "/agent"), "new agent");
  EXPECT_EQ(ReadFile(out + "/lib/x.so"), "x");

  // Seen from dir/data, this entry would land in dir/escaped, which is where the next check looks.
  EXPECT_THROW(ExtractZipArchive(MakeZip(dir / "evil.zip", {{"../escaped", "x"}}), out),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));
  EXPECT_THROW(ExtractZipArchive(dir.Write("not.zip", "not a zip"), out), std::runtime_error);
}

}  // namespace
}  // namespace tarko::update
