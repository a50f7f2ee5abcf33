// Rules of the gateway that need no server: unit codes and the names built from them, the
// quoting of statements, secrets, settings and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "datacenter/admin/warehouse_table.h"
#include "datacenter/core/command_line.h"
#include "datacenter/core/gateway_settings.h"
#include "datacenter/core/unit_names.h"
#include "datacenter/core/unit_secret.h"
#include "datacenter/security/unit_account_sql.h"
#include "platform/environment.h"

namespace tarko::datacenter {
namespace {

// The length limit lies between the ten-digit code, accepted, and the eleven-digit one, refused.
// The other refusals are the empty code, a space, quoting characters, an underscore, a percent
// sign and bytes outside ASCII.
TEST(UnitCode, OnlyShortAlphanumericCodesAreAccepted) {
  struct Case {
    const char* code;
    bool ok;
  } cases[] = {{"10669", true},        {"A1b2C3", true},   {"1234567890", true}, {"", false},
               {"12345678901", false}, {"10 669", false},  {"1'; drop", false},  {"dw_1", false},
               {"x%", false},          {"\xca\xc7", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUnitCode(c.code), c.ok) << c.code;
    // The throwing form is checked against the same table, so the two functions cannot drift apart
    // on a refused code.
    if (!c.ok) {
      EXPECT_THROW(RequireValidUnitCode(c.code), InvalidUnitCode) << c.code;
    }
  }
}

TEST(UnitCode, GrantCoversOnlyTheUnitsOwnDatabase) {
  // '_' is a wildcard in a GRANT's database name: unescaped, dw_1 would also grant dwX1.
  EXPECT_EQ(QuoteGrantDatabase("dw_1"), "`dw\\_1`");
  // The underscore is escaped in the database name but not in the account name, where it is no
  // wildcard.
  const auto grants = UnitGrantStatements("10669", "127.0.0.1");
  ASSERT_FALSE(grants.empty());
  EXPECT_NE(grants[0].find("ON `dw\\_10669`.* TO 'tarko_unit_10669'@'127.0.0.1'"),
            std::string::npos)
      << grants[0];
  // Every statement is searched, not just the first, so a grant added later cannot bring in wider
  // rights unnoticed. The unit's own `.*` does not trip the "*.*" search, because a backtick
  // stands before its dot.
  for (const auto& g : grants) {
    EXPECT_EQ(g.find("ALL"), std::string::npos) << g;
    EXPECT_EQ(g.find("*.*"), std::string::npos) << g;
    EXPECT_EQ(g.find("GRANT OPTION"), std::string::npos) << g;
  }
}

TEST(SqlQuoting, LiteralsAndIdentifiersCannotBeClosedFromInside) {
  EXPECT_EQ(QuoteString("it's"), "'it''s'");
  // The input is a, backslash, quote, b. Both special characters are doubled: with only the quote
  // doubled, MySQL would read the backslash as escaping the first quote and the second would end
  // the literal.
  EXPECT_EQ(QuoteString("a\\'b"), "'a\\\\''b'");
  EXPECT_EQ(QuoteIdentifier("a`b"), "`a``b`");
}

TEST(UnitSecret, OnlyTheIssuedSecretMatchesItsStoredHash) {
  const std::string secret = NewUnitSecret();
  ASSERT_TRUE(LooksLikeUnitSecret(secret));
  const StoredSecret stored = HashUnitSecret(secret);
  // The stored form must not contain the secret as readable text.
  EXPECT_EQ(stored.hash.find(secret), std::string::npos);
  EXPECT_TRUE(VerifyUnitSecret(secret, stored));
  EXPECT_FALSE(VerifyUnitSecret(NewUnitSecret(), stored));
  EXPECT_FALSE(VerifyUnitSecret("", stored));
  // Same secret, new salt: a different stored hash.
  EXPECT_NE(HashUnitSecret(secret).hash, stored.hash);
  // The database account's password follows from the secret, so two units with different secrets
  // do not share one.
  EXPECT_NE(UnitAccountPassword(secret), UnitAccountPassword(NewUnitSecret()));
}

// Each test writes its own settings file. The teardown removes the file and the port override,
// which would otherwise reach later tests in the same process.
class SettingsFile : public ::testing::Test {
 protected:
  void TearDown() override {
    std::remove(path_.c_str());
    platform::UnsetEnv("TARKO_DC_LISTEN_CDS_PORT");
  }
  std::string Write(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. Writing again replaces the earlier content.
    std::ofstream(path_) << text;
    return path_;
  }
  // Tests run as parallel processes: each gets a file of its own.
  std::string path_ = ::testing::TempDir() + "tarko_dc_settings_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
};

TEST_F(SettingsFile, FileValuesThenEnvironmentOverrides) {
  Write(
      "[mysql]\nhost=db.example\nadmin_password=p;w\n[security]\nsecure_key=K3y.Of-13chrs\n"
      "[listen]\ncds_port=9000\n");
  // The file says 9000 and the environment 9100, so the 9100 below proves which one wins. The
  // datasnap port and bind address are set in neither and show the defaults.
  platform::SetEnv("TARKO_DC_LISTEN_CDS_PORT", "9100");
  const GatewaySettings s = LoadGatewaySettings(path_);
  EXPECT_EQ(s.mysqlHost, "db.example");
  // A semicolon inside a value belongs to the value and does not start a comment.
  EXPECT_EQ(s.adminPassword, "p;w");
  EXPECT_EQ(s.secureKey, "K3y.Of-13chrs");
  EXPECT_EQ(s.cdsPort, 9100);
  EXPECT_EQ(s.datasnapPort, 211);
  EXPECT_EQ(s.bindAddress, "127.0.0.1");
}

TEST_F(SettingsFile, BadFilesAreReportedWithTheirLine) {
  // One case each for an unknown key, a port above 65535 and a word where a number belongs.
  for (const char* text :
       {"[mysql]\nhots=x\n", "[listen]\ncds_port=99999\n", "[listen]\nthreads=many\n"}) {
    Write(text);
    EXPECT_THROW(LoadGatewaySettings(path_), SettingsError) << text;
  }
  // A named file that does not exist is an error and does not fall back to the defaults.
  EXPECT_THROW(LoadGatewaySettings(path_ + ".missing"), SettingsError);
  EXPECT_TRUE(LoadGatewaySettings("").secureKey.empty());  // no built-in key
}

// One settings object is changed step by step: without a key it is refused, with a key it passes,
// and a certificate without its private key file is refused again.
TEST(ServeSettings, NoKeyOrHalfATlsPairRefusesToStart) {
  GatewaySettings s;
  EXPECT_THROW(RequireServeSettings(s), SettingsError);
  s.secureKey = "K3y.Of-13chrs";
  EXPECT_NO_THROW(RequireServeSettings(s));
  s.tlsCertFile = "/etc/tarko/gateway.crt";
  EXPECT_THROW(RequireServeSettings(s), SettingsError);
}

// A command gets the values of its own options and the settings of --config, which may stand
// before or after the command words.
TEST(CommandLineParse, OptionsAndConfigReachTheCommand) {
  const std::string config = ::testing::TempDir() + "dc-command-line.ini";
  std::ofstream(config) << "[listen]\naddress=10.1.2.3\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--config", config, "admin", "add-table", "ovst", "--mode", "3"},
           {"admin", "add-table", "ovst", "--config", config, "--mode", "3"}}) {
    // A new command line for each argument order, so nothing parsed in the first round can satisfy
    // the second.
    DatacenterCommandLine line;
    std::string seen;
    line.AddAdminCommand("add-table", "register", [&seen](CLI::App& command) {
      // The options are bound by reference and filled in only after this setup function has
      // returned. The values therefore live on the heap, and the returned action shares ownership
      // to keep them alive until it runs.
      auto name = std::make_shared<std::string>();
      auto mode = std::make_shared<int>(0);
      command.add_option("NAME", *name)->required();
      command.add_option("--mode", *mode);
      return [&seen, name, mode](const GatewaySettings& settings) {
        // The address can only come from the file, so finding it in `seen` proves that --config
        // was loaded before the command ran.
        seen = *name + " " + std::to_string(*mode) + " " + settings.bindAddress;
        return 0;
      };
    });
    std::ostringstream out, err;
    EXPECT_EQ(line.Run(args, out, err), 0) << err.str();
    EXPECT_EQ(seen, "ovst 3 10.1.2.3");
  }
  std::remove(config.c_str());
}

TEST(WarehouseTableRegistration, NamesAndDdlAreChecked) {
  WarehouseTable t;
  t.name = "ovst";
  // Leading blanks and lower case must pass the check on the statement.
  t.createStatement = "  create table ovst (vn varchar(13))";
  t.mode = 3;
  t.param2 = "vstdate";
  t.param3 = "hcode";
  EXPECT_NO_THROW(t.Validate());
  // The fixed hospcode column comes first, followed by the one named in `param3`.
  EXPECT_EQ(t.HospitalCodeColumns(), (std::vector<std::string>{"hospcode", "hcode"}));
  // Each function spoils one field of a fresh copy of the valid table, so a throw can be traced to
  // that field alone.
  for (auto spoil : std::vector<std::function<void(WarehouseTable&)>>{
           [](WarehouseTable& w) { w.name = "ovst;drop"; },
           [](WarehouseTable& w) { w.param2 = "a:b"; },
           [](WarehouseTable& w) { w.minDate = "2024/01/01"; },
           [](WarehouseTable& w) { w.createStatement = "drop table ovst"; }}) {
    WarehouseTable bad = t;
    spoil(bad);
    EXPECT_THROW(bad.Validate(), std::invalid_argument);
  }
}

}  // namespace
}  // namespace tarko::datacenter
