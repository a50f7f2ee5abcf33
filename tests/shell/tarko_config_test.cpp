#include <gtest/gtest.h>

#include "common/temp_folder.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "shell/config/local_configuration.h"

namespace tarko::shell {
namespace {

// Runs the real tarko-config with a temporary Windows directory.
class TarkoConfigToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetEnv("TARKO_WINDOWS_DIR", windows_.path().string());
    // A passphrase inherited from the surrounding environment could otherwise change the results.
    platform::UnsetEnv("TARKO_CONFIG_PASSPHRASE");
  }
  void TearDown() override { platform::UnsetEnv("TARKO_WINDOWS_DIR"); }
  platform::ProgramResult Tool(const std::vector<std::string>& args,
                               const std::string& input = {}) {
    std::vector<std::string> argv{TARKO_CONFIG_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::RunProgram(TARKO_CONFIG_TOOL, argv, input);
  }
  test::TempFolder windows_;
};

TEST_F(TarkoConfigToolTest, EncryptedPasswordIsWhatTheAgentReads) {
  const std::string password = "p\xE0ss w\xF6rd;#=";  // 8-bit, blanks, INI-ish characters
  auto encrypted = Tool({"encrypt-password"}, password + "\n");
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.errors;
  ASSERT_EQ(encrypted.output.back(), '\n');
  // Cuts off the final newline, since the value goes into the middle of an INI text.
  const std::string value = encrypted.output.substr(0, encrypted.output.size() - 1);
  // Plain hex digits cannot collide with the blanks, semicolons, hash or equals signs that the INI
  // format might treat specially.
  EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  windows_.Write("WardexStation.INI", "[SECURITY]\nUSERNAME=ward\nPASSWORD=" + value + "\n");

  auto config = LoadLocalConfiguration(ConfigurationSources::FromProcess(), nullptr);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->password, password);

  // Exit code 0 means the passwords match and 3 that they differ.
  EXPECT_EQ(Tool({"check-password"}, password + "\n").exitCode, 0);
  EXPECT_EQ(Tool({"check-password"}, "wrong\n").exitCode, 3);
  // The override replaces the stored password in the check, and input without a final newline is
  // accepted.
  EXPECT_EQ(Tool({"check-password", "MYSQL_PASSWORD=other"}, "other").exitCode, 0);

  auto shown = Tool({"show", "MYSQL_IP=10.9.9.9"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.output.find("Use configuration file : " + (windows_ / "WardexStation.INI")),
            std::string::npos);
  EXPECT_NE(shown.output.find("Server : 10.9.9.9"), std::string::npos);
  EXPECT_NE(shown.output.find("User : ward"), std::string::npos);
  // Neither the clear password nor its stored form may appear in the listing.
  EXPECT_EQ(shown.output.find(password), std::string::npos);
  EXPECT_EQ(shown.output.find(value), std::string::npos);
}

TEST_F(TarkoConfigToolTest, MissingFileAndBadInput) {
  auto shown = Tool({"show"});
  EXPECT_EQ(shown.exitCode, 1);
  EXPECT_EQ(shown.errors, "No wardex configuration file found!!! Looked for " +
                              (windows_ / "WardexStation.INI") + ", then " +
                              (windows_ / "wdx-win32.ini") + "\n");

  windows_.Write("wdx-win32.ini", "[SECURITY]\nPASSWORD=ABC\n");
  auto odd = Tool({"check-password"}, "x");
  EXPECT_EQ(odd.exitCode, 1);
  EXPECT_EQ(odd.errors, "HexToStr input length must be an even number\n");

  EXPECT_EQ(Tool({}).exitCode, 2);
}

}  // namespace
}  // namespace tarko::shell
