// The file forms of the tarko-packet tool: every form gives back the same packet bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "dataaccess/packet/field_builders.h"
#include "random_packet.h"
#include "shell/tools/packet/command_arguments.h"
#include "shell/tools/packet/command_registry.h"
#include "shell/tools/packet/json_view.h"
#include "shell/tools/packet/packet_files.h"
#include "vectors.h"

namespace tarko::tools {
namespace {

namespace fs = std::filesystem;
using packet::DataPacket;
using packet::EncodeDataPacket;

// Gives each test a directory of its own, made before it runs and removed with its contents
// afterwards, also when an assertion fails.
class PacketFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TARKO_TEST_TMP");
    // The test's name is part of the path, so tests of this fixture that run side by side with the
    // same seed do not remove each other's files.
    dir_ = fs::path(tmp ? tmp : fs::temp_directory_path().string()) /
           ("packet_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `p` through every extension in a chain and reads the end back.
  void ExpectChainKeeps(const DataPacket& p, const std::string& command) {
    // These bytes are the reference for every later step, so a loss is caught at the form that
    // caused it.
    std::string bytes = EncodeDataPacket(p);
    std::string json = PacketToJson(p, command);
    PacketFile fromJson = JsonToPacket(json);
    ASSERT_EQ(EncodeDataPacket(fromJson.packet), bytes);
    EXPECT_EQ(fromJson.commandText, command);
    // Each file is written from what the previous one gave back, not from the original packet. The
    // command text is compared after the JSON step in memory; the file steps compare the packet
    // bytes alone.
    PacketFile current = fromJson;
    for (const char* ext : {".json", ".txt", ".hex", ".cds"}) {
      std::string path = (dir_ / (std::string("p") + ext)).string();
      WritePacketFile(path, current.packet, current.commandText);
      current = ReadPacketFile(path);
      ASSERT_EQ(EncodeDataPacket(current.packet), bytes) << ext;
    }
  }

  fs::path dir_;
};

TEST_F(PacketFilesTest, VectorsSurviveEveryFileForm) {
  TARKO_REQUIRE_VECTORS();
  for (const auto& entry : fs::directory_iterator(packet::testing::VectorsDir())) {
    std::string name = entry.path().filename().string();
    // The directory also holds a description that is not a packet and would fail to decode.
    if (name == "README.md") continue;
    SCOPED_TRACE(name);
    ExpectChainKeeps(packet::DecodeDataPacket(packet::testing::VectorPacket(name)), "");
  }
}

TEST_F(PacketFilesTest, RandomPacketsOfEveryKindSurviveEveryFileForm) {
  packet::testing::RandomValues rnd(31337);
  for (int i = 0; i < 10; ++i) {
    DataPacket p = rnd.packet(15);
    // Bit patterns the natural JSON forms cannot carry fall back to raw bytes.
    packet::RowWriter w = p.appendRow();
    // The added row must get one cell per field, in field order, before finish. A Bool of 0xFFFF
    // and a lone 0xD800 go in raw, past the typed setters; the other fields stay NULL.
    for (const auto& f : p.fields) {
      if (f.kind() == packet::FieldKind::Bool)
        w.setRaw(std::string("\xFF\xFF", 2));
      else if (f.kind() == packet::FieldKind::Unicode)
        w.setRaw(std::string("\x00\xD8", 2));  // unpaired surrogate
      else
        w.setNull();
    }
    w.finish();
    // The random command can hold quotes, control characters and NULs, which the JSON has to
    // escape and restore.
    ExpectChainKeeps(p, rnd.bytes(100));
  }
}

TEST_F(PacketFilesTest, BadFilesAreClearErrors) {
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    WriteWholeFile(path, bytes);
    return path;
  };
  // The second hex case announces 5 bytes and brings 2. Cases that share a name overwrite the same
  // file, which works because each is read right after it is written.
  const std::pair<std::string, std::string> cases[] = {
      {"x.unknown", "whatever"},
      {"x.hex", "0G"},
      {"x.hex", "05000000 0102"},
      {"x.json", "{\"format\": \"other\"}"},
      {"x.json", "{not json"},
      {"x.cds", "short"},
      {"x.txt", "object TClientDataSet\r\nend\r\n"},
  };
  // The readers behind the extensions may throw different types, so the check asks just for the
  // common base.
  for (const auto& [name, bytes] : cases)
    EXPECT_THROW(ReadPacketFile(write(name, bytes)), std::exception) << name << " " << bytes;
  EXPECT_THROW(ReadPacketFile((dir_ / "missing.cds").string()), std::runtime_error);
}

TEST_F(PacketFilesTest, DumpShowsStatesValuesAndThaiTextAsUtf8) {
  DataPacket p;
  p.fields = {packet::MakeIntField("hn", 4), packet::MakeStringField("name", 40),
              packet::MakeBlobField("photo")};
  p.fields[0].attributes = packet::kAttrRequired;
  // Field positions count from 0 here but from 1 in the dump, which is why the expected text below
  // says PRIMARY_KEY = [1].
  packet::SetPrimaryKey(p, {0});
  packet::RowWriter w = p.appendRow(packet::kRecInserted);
  w.set(int64_t{7});
  // In TIS-620 a Thai letter is its Unicode value less 0x0E00 plus 0xA0: 0xCA becomes U+0E2A. The
  // line break has to appear in the dump as the escapes \r\n, so that a record stays on one line.
  w.set(std::string("\xCA\xC1\xAA\xD2\xC2\r\n"));  // TIS-620 "somchai"
  w.set(std::string("\x00\x01\x02", 3));
  w.finish();
  packet::RowWriter v = p.appendRow(packet::kRecModified);
  // The row's three cells cover the states without a value: the dump must tell an unchanged cell
  // from a NULL one.
  v.setUnchanged();
  v.setNull();
  v.setNull();
  v.finish();
  std::string path = (dir_ / "d.txt").string();
  WritePacketFile(path, p, "select 1");

  std::ostringstream out, err;
  ASSERT_EQ(RunTool({"tarko-packet", "dump", path}, out, err), 0) << err.str();
  std::string text = out.str();
  for (const char* expected : {"CommandText: select 1", "1. hn: Int, size 4, attributes required",
                               "2. name: ZString varying, size 1", "PRIMARY_KEY = [1]",
                               "1 [inserted] hn=7 | name='\u0E2A\u0E21\u0E0A\u0E32\u0E22\\r\\n' | "
                               "photo=<3 bytes> 0x000102",
                               "2 [modified] hn=(unchanged) | name=NULL | photo=NULL"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// Exit code 2 stands for a wrong command line, such as a missing argument or an unknown command,
// and 1 for a command that was understood but failed. Both streams are shared by the calls and
// keep growing, so messages are searched for, not compared whole.
TEST_F(PacketFilesTest, ToolExitCodesAndMessages) {
  std::ostringstream out, err;
  EXPECT_EQ(RunTool({"tarko-packet", "dump"}, out, err), 2);
  EXPECT_EQ(RunTool({"tarko-packet", "nosuch"}, out, err), 2);
  EXPECT_EQ(RunTool({"tarko-packet", "convert", (dir_ / "missing.cds").string(),
                     (dir_ / "out.json").string()},
                    out, err),
            1);
  EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
  WriteWholeFile((dir_ / "bad.cds").string(), "not a packet at all, not at all");
  EXPECT_EQ(RunTool({"tarko-packet", "dump", (dir_ / "bad.cds").string()}, out, err), 1);
  EXPECT_NE(err.str().find("wrong signature"), std::string::npos) << err.str();
}

// Covers the three ways a line can end: CR LF, LF alone and the end of the input.
TEST(CommandArgumentsTest, InputLinesLoseTheirLineEnds) {
  std::istringstream in("secret\r\nnext\nlast");
  EXPECT_EQ(ReadInputLine(in), "secret");
  EXPECT_EQ(ReadInputLine(in), "next");
  EXPECT_EQ(ReadInputLine(in), "last");
}

}  // namespace
}  // namespace tarko::tools
