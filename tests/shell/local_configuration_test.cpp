#include "shell/config/local_configuration.h"

#include <gtest/gtest.h>

#include <mutex>

#include "common/globals.h"
#include "common/temp_folder.h"
#include "platform/tiny_pe.h"
#include "shell/config/config_cipher.h"
#include "shell/config/config_passphrase.h"
#include "shell/config/setting_name_check.h"
#include "shell/config/sibling_program_version.h"

namespace tarko::shell {
namespace {

class LocalConfigurationTest : public ::testing::Test {
 protected:
  // Clearing lines_ first means a test sees the messages of its latest load alone.
  std::optional<LocalConfiguration> Load(std::vector<std::string> args = {}) {
    lines_.clear();
    ConfigurationSources sources{std::move(args), windows_.path().string(),
                                 appdata_.path().string(), kDefaultConfigPassphrase};
    return LoadLocalConfiguration(sources, [&](const std::string& l) { lines_.push_back(l); });
  }
  std::string Stored(const std::string& password) {
    // The fixed zero header makes the stored text the same on each run.
    return ConfigCipher(kDefaultConfigPassphrase).Encrypt(password, {});
  }

  test::TempFolder windows_, appdata_;
  std::vector<std::string> lines_;
};

TEST_F(LocalConfigurationTest, FileChoiceByModeAndPresence) {
  EXPECT_EQ(Load(), std::nullopt);  // default mode, neither file
  EXPECT_TRUE(lines_.empty());

  const std::string lower = windows_.Write("wdx-win32.ini", "[SECURITY]\nDB_NAME=from_lower\n");
  EXPECT_EQ(Load()->database, "from_lower");
  EXPECT_EQ(lines_, std::vector<std::string>{"Use configuration file : " + lower});

  // wdx-win32.ini is still there, so this shows that WardexStation.INI wins when both exist.
  windows_.Write("WardexStation.INI", "[SECURITY]\nDB_NAME=from_station\n");
  EXPECT_EQ(Load()->database, "from_station");

  // Unlike the default mode, which returns nullopt without a file, this mode settles on the
  // application-data path, logs it and falls back to the default values.
  auto wardex = Load({"application_mode=Wardex"});  // no file there: the defaults
  ASSERT_TRUE(wardex);
  EXPECT_EQ(wardex->filePath, appdata_ / "WDX-WIN32.INI");
  EXPECT_EQ(lines_,
            std::vector<std::string>{"Use configuration file : " + (appdata_ / "WDX-WIN32.INI")});
  EXPECT_EQ(wardex->database, "wdx");

  appdata_.Write("WDX-WIN32.INI", "[SECURITY]\nDB_NAME=from_appdata\n");
  // Both the option name and its value match in any letter case.
  EXPECT_EQ(Load({"APPLICATION_MODE=WARDEX"})->database, "from_appdata");
}

TEST_F(LocalConfigurationTest, KeysDefaultsAndSecrets) {
  // An empty PASSWORD means an empty password and is no error, although a stored one has at least
  // the 64 header characters.
  windows_.Write("wdx-win32.ini", "[SECURITY]\nPASSWORD=\n");
  auto defaults = Load();
  EXPECT_EQ(defaults->server, "127.0.0.1");
  EXPECT_EQ(defaults->database, "wdx");
  EXPECT_EQ(defaults->user, "sa");
  EXPECT_EQ(defaults->password, "");
  EXPECT_EQ(defaults->unitSecret, "");

  // The section name matches in any letter case, USERNAME under [OTHER] must not leak in, and the
  // CR before the newline must not end up in the server name.
  windows_.Write("wdx-win32.ini",
                 "[OTHER]\nUSERNAME=not_this\n[security]\n"
                 "password=" +
                     Stored("db pass") +
                     "\n"
                     "  USERNAME = wardex\n"
                     "USERNAME=second\n"
                     "DB_SERVER=\"10.0.0.5\"\r\n"
                     "DB_NAME='wdx\"\n"
                     "UNIT_SECRET=" +
                     Stored("unit-s3cret") +
                     "\n"
                     "DATACENTER_SECURE_KEY=" +
                     Stored("dc key") + "\n");
  auto c = Load();
  EXPECT_EQ(c->password, "db pass");
  EXPECT_EQ(c->user, "wardex");      // indented line is a key, and the first one wins
  EXPECT_EQ(c->server, "10.0.0.5");  // quotes dropped
  EXPECT_EQ(c->database, "'wdx\"");  // only when they match
  EXPECT_EQ(c->unitSecret, "unit-s3cret");
  EXPECT_EQ(c->datacenterSecureKey, "dc key");
}

TEST_F(LocalConfigurationTest, CommandLineOverrides) {
  windows_.Write("wdx-win32.ini", "[SECURITY]\nPASSWORD=" + Stored("stored") +
                                      "\nUSERNAME=u\nDB_SERVER=s\nDB_NAME=d\n");
  // Four rules in one load: a lower-case name is not recognised, an empty value leaves the file's
  // value, the first of two equal options wins, and blanks around a value are trimmed.
  auto c = Load({"mysql_ip=lower.case", "MYSQL_USER=", "MYSQL_DATABASE=first",
                 "MYSQL_DATABASE=second", "MYSQL_PASSWORD= plain "});
  EXPECT_EQ(c->server, "s");
  EXPECT_EQ(c->user, "u");
  EXPECT_EQ(c->database, "first");
  EXPECT_EQ(c->password, "plain");
  EXPECT_EQ(Load({"MYSQL_IP=db.host"})->server, "db.host");

  // The stored password is still deciphered, so a broken one stops the start even then.
  windows_.Write("wdx-win32.ini", "[SECURITY]\nPASSWORD=ABC\n");
  EXPECT_THROW(Load({"MYSQL_PASSWORD=plain"}), std::runtime_error);
}

TEST_F(LocalConfigurationTest, LinesLongerThanTheParserBufferAreReadWhole) {
  // 300 bytes are stored as 64 + 600 = 664 characters, and the 90-byte password as 64 + 180 = 244.
  // The blanks before the long value and the note after it must be dropped as well.
  const std::string secret(300, 's');
  windows_.Write("wdx-win32.ini", "[SECURITY]\nPASSWORD=" + Stored(std::string(90, 'p')) +
                                      "\nUNIT_SECRET=  " + Stored(secret) + " ; note\n");
  EXPECT_EQ(Load()->password, std::string(90, 'p'));
  EXPECT_EQ(Load()->unitSecret, secret);
  windows_.Write("wdx-win32.ini",
                 "[PATHS]\nX=" + std::string(500, 'x') + "\n[SECURITY]\nDB_NAME=ok\n");
  EXPECT_EQ(Load()->database, "ok");  // long lines elsewhere do not matter
}

TEST_F(LocalConfigurationTest, NoFileNamesThePathsInTheOrderTried) {
  ConfigurationSources sources{{}, "/win", "/appdata", kDefaultConfigPassphrase};
  EXPECT_EQ(NoConfigurationFileText(sources),
            "No wardex configuration file found!!! Looked for /win/WardexStation.INI, then "
            "/win/wdx-win32.ini");
}

TEST_F(LocalConfigurationTest, MisspeltKeysOfTheAgentsSectionAreNamed) {
  const std::string path =
      windows_.Write("wdx-win32.ini",
                     "[SECURITY]\nUSERNAM=a\nDB_SERVR=b\nDBNAME=c\nPASWORD=d\nUSER=e\nusername=ok\n"
                     "PRINTER=lp0\nLAST_LOGIN_DATE=x\n[OPTIONS]\nDB_NAM=other\n");
  const std::vector<std::string> warnings = Load()->warnings;
  const std::vector<std::string> meant = {"USERNAME", "DB_SERVER", "DB_NAME", "PASSWORD",
                                          "USERNAME"};
  ASSERT_EQ(warnings.size(), meant.size()) << ::testing::PrintToString(warnings);
  const std::vector<std::string> keys = {"USERNAM", "DB_SERVR", "DBNAME", "PASWORD", "USER"};
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(warnings[i], "Unknown key " + keys[i] + " in section SECURITY of " + path +
                               " is ignored (did you mean " + meant[i] + "?)");

  windows_.Write("wdx-win32.ini", "[SECURTY]\nUSERNAME=a\n");
  EXPECT_EQ(Load()->warnings, std::vector<std::string>{"No key in section SECURITY of " + path +
                                                       ": every value is its default"});
}

TEST(SettingNameCheckTest, UnknownOptionsAreNamedWithoutTheirValues) {
  const std::vector<std::string> warnings = UnknownOptionWarnings(
      {"MYSQL_PROT=3307", "MYSQL_PASWORD=secret", "mysql_ip=10.0.0.1", "start_fullscreen=y",
       "MYSQL_PORT=1", "-platform", "offscreen", "-style=fusion", "SOMETHING_ELSE=1", "--once"});
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "Unknown option MYSQL_PROT= is ignored (did you mean MYSQL_PORT=?)",
                "Unknown option MYSQL_PASWORD= is ignored (did you mean MYSQL_PASSWORD=?)",
                "Unknown option mysql_ip= is ignored (did you mean MYSQL_IP=? It is written in "
                "capitals)",
                "Unknown option SOMETHING_ELSE= is ignored"}));
}

TEST(SiblingProgramVersionTest, ChoiceOfProgramAndOwnVersion) {
  test::TempFolder agent;
  auto write = [&](const char* name, const char* version) {
    auto bytes = test::TinyPe::Executable({version, std::nullopt, false});
    agent.Write(name, std::string(bytes.begin(), bytes.end()));
  };
  auto versions = [] {
    MutexLock lock(GlobalVersionLock);
    return std::pair{LocalWardexVersion, AgentVersion};
  };
  write("TarkoClinic.exe", "2.0.0.0");
  ReadSiblingProgramVersion(false, agent.path().string());
  EXPECT_EQ(versions().first, "2.0.0.0");
  EXPECT_EQ(versions().second, "1.0.0.1");
  write("WardexStation.exe", "3.55.10.1");
  ReadSiblingProgramVersion(false, agent.path().string());
  EXPECT_EQ(versions().first, "3.55.10.1");
  agent.Write("WardexMain.exe", "not a program");
  ReadSiblingProgramVersion(true, agent.path().string());
  EXPECT_EQ(versions().first, "3.55.10.1");  // unreadable: left as it was
  write("WardexMain.exe", "9.1.0.0");
  ReadSiblingProgramVersion(true, agent.path().string());
  EXPECT_EQ(versions().first, "9.1.0.0");
}

}  // namespace
}  // namespace tarko::shell
