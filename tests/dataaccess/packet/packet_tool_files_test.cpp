// The file forms of the tarko-packet tool: every form gives back the same packet bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/packet/field_builders.h"
#include "random_packet.h"
#include "shell/tools/packet/json_view.h"
#include "shell/tools/packet/packet_files.h"
#include "vectors.h"

namespace tarko::tools {
namespace {

namespace fs = std::filesystem;
using packet::DataPacket;
using packet::EncodeDataPacket;

class PacketFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TARKO_TEST_TMP");
    dir_ = fs::path(tmp ? tmp : fs::temp_directory_path().string()) /
           ("packet_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `p` through every extension in a chain and reads the end back.
  void ExpectChainKeeps(const DataPacket& p, const std::string& command) {
    std::string bytes = EncodeDataPacket(p);
    std::string json = PacketToJson(p, command);
    PacketFile fromJson = JsonToPacket(json);
    ASSERT_EQ(EncodeDataPacket(fromJson.packet), bytes);
    EXPECT_EQ(fromJson.commandText, command);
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
  if (!packet::testing::HaveVectors()) GTEST_SKIP() << "vectors folder not found";
  for (const auto& entry : fs::directory_iterator(packet::testing::VectorsDir())) {
    std::string name = entry.path().filename().string();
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
    for (const auto& f : p.fields) {
      if (f.kind() == packet::FieldKind::Bool)
        w.setRaw(std::string("\xFF\xFF", 2));
      else if (f.kind() == packet::FieldKind::Unicode)
        w.setRaw(std::string("\x00\xD8", 2));  // unpaired surrogate
      else
        w.setNull();
    }
    w.finish();
    ExpectChainKeeps(p, rnd.bytes(100));
  }
}

TEST_F(PacketFilesTest, BadFilesAreClearErrors) {
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    WriteWholeFile(path, bytes);
    return path;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"x.unknown", "whatever"},
      {"x.hex", "0G"},
      {"x.hex", "05000000 0102"},
      {"x.json", "{\"format\": \"other\"}"},
      {"x.json", "{not json"},
      {"x.cds", "short"},
      {"x.txt", "object TClientDataSet\r\nend\r\n"},
  };
  for (const auto& [name, bytes] : cases)
    EXPECT_THROW(ReadPacketFile(write(name, bytes)), std::exception) << name << " " << bytes;
  EXPECT_THROW(ReadPacketFile((dir_ / "missing.cds").string()), std::runtime_error);
}

}  // namespace
}  // namespace tarko::tools
