// The admin commands against the datacenter server: init is repeatable, enrolment guards its
// codes, and a registered table reaches every unit with its hospcode column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

#include "datacenter/admin/admin_commands.h"
#include "datacenter/core/unit_names.h"
#include "gateway_fixture.h"

namespace tarko::datacenter::testing {
namespace {

// Shared ground for the admin tests, which are skipped without a datacenter server. They run
// commands through AdminCommands and then read the result straight from the databases with the
// environment's administrative connection. The tests use table names of their own, so what one
// leaves behind does not disturb another.
class AdminIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_DC_SERVER();
    env_ = &GatewayEnvironment::Get();
  }
  std::string Value(const std::string& sql) {
    // An empty result becomes the text "NULL", so a missing value shows up as a failed comparison
    // instead of an access to an empty optional.
    return env_->admin().QueryValue(sql).value_or("NULL");
  }

 public:
  // Public because Traces() is a free function and cannot reach the protected Value().
  std::string ValueOf(const std::string& sql) { return Value(sql); }

 protected:
  GatewayEnvironment* env_ = nullptr;
  std::ostringstream out_;
};

TEST_F(AdminIntegration, InitAgainKeepsRowsAndTheUnitsAccess) {
  const Unit& a = env_->a();
  // REPLACE lets the test run again on a database that already holds the row.
  env_->admin().Execute("REPLACE INTO datacenter.online_etl (hospcode, send_status) VALUES ('" +
                        a.code + "', 'kept')");
  AdminCommands admin(env_->settings());
  // Init runs twice on a database already in use: the marked row must survive, and the unit's own
  // signed query must still work.
  admin.Init(out_);
  admin.Init(out_);
  EXPECT_EQ(
      Value("SELECT send_status FROM datacenter.online_etl WHERE hospcode = '" + a.code + "'"),
      "kept");
  wire::WireValue v;
  ASSERT_EQ(env_->cds()
                .Call(GetCDSDBCall(a.code, "dw_" + a.code, "select count(*) from dc_visit"),
                      env_->AuthOf(a), &v)
                .status,
            200);
  // Status 200 alone proves little, because a failed statement can come back as an exception value
  // inside a 200 answer. The kind shows that the query really ran.
  EXPECT_EQ(v.kind, wire::ValueKind::String) << v.text;
}

TEST_F(AdminIntegration, EnrolmentRefusesTakenCodes) {
  AdminCommands admin(env_->settings());
  EXPECT_THROW(admin.AddUnit(env_->a().code, out_), std::runtime_error);
  std::string other = env_->a().code;
  // The same code in lower case must be refused too: a change of case does not make a new unit.
  std::transform(other.begin(), other.end(), other.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_THROW(admin.AddUnit(other, out_), std::runtime_error);
  // This one is refused for its form and not for being taken, hence the different exception type.
  EXPECT_THROW(admin.AddUnit("dw_x", out_), InvalidUnitCode);
}

TEST_F(AdminIntegration, RegisteredTableReachesEveryUnitWithItsCodeColumns) {
  WarehouseTable t;
  t.name = "dc_byday";
  // The warehouse copy is InnoDB whatever engine the DDL names.
  t.createStatement =
      "CREATE TABLE dc_byday (id INT NOT NULL PRIMARY KEY, vstdate DATE NULL) ENGINE=MyISAM";
  t.mode = 3;
  t.param2 = "vstdate";
  t.param3 = "hcode";
  t.minDate = "2020-01-01";
  AdminCommands admin(env_->settings());
  admin.AddTable(t, out_);
  // Only the order changes between the two calls, so the 7 read back below proves that the second
  // call updated the existing registration.
  t.order = 7;
  admin.AddTable(t, out_);  // again: updates the registration, keeps the tables
  for (const Unit* u : {&env_->a(), &env_->b()}) {
    // Ordered by position, so the check covers the order as well: the DDL's id and vstdate come
    // first, then the added hospcode, then hcode, the column named by param3.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(column_name ORDER BY ordinal_position) FROM "
                    "information_schema.columns WHERE table_schema = 'dw_" +
                    u->code + "' AND table_name = 'dc_byday'"),
              "id,vstdate,hospcode,hcode");
    EXPECT_EQ(Value("SELECT engine FROM information_schema.tables WHERE table_schema = 'dw_" +
                    u->code + "' AND table_name = 'dc_byday'"),
              "InnoDB");
  }
  // CONCAT_WS leaves out NULLs, so a setting that was not stored would shorten the string and fail
  // the comparison. The test never sets param1; wdx_guid is what the registration fills in.
  EXPECT_EQ(Value("SELECT CONCAT_WS(':', dw_table_sync_mode_id, param1, param2, param3, "
                  "order_number, min_date) FROM datacenter.dw_table_sync_list WHERE "
                  "dw_table_sync_name = 'dc_byday'"),
            "3:wdx_guid:vstdate:hcode:7:2020-01-01");
}

TEST_F(AdminIntegration, NarrowingIsSetAtRegistrationAndChangedLater) {
  WarehouseTable t;
  t.name = "dc_narrowed";
  t.createStatement = "CREATE TABLE dc_narrowed (id INT NOT NULL PRIMARY KEY)";
  t.mode = 2;
  t.narrow = 4;
  AdminCommands admin(env_->settings());
  admin.AddTable(t, out_);
  const std::string setting =
      "SELECT narrow_max_rows FROM datacenter.dw_table_sync_list WHERE dw_table_sync_name = "
      "'dc_narrowed'";
  EXPECT_EQ(Value(setting), "4");
  admin.SetTableNarrowing("dc_narrowed", 0, out_);
  EXPECT_EQ(Value(setting), "0");
  // Init runs once with 0 stored and once with 9. Both must survive, so that repeating Init never
  // puts back the 4 given at registration.
  admin.Init(out_);  // the column is added once; init again keeps the value
  admin.SetTableNarrowing("dc_narrowed", 9, out_);
  admin.Init(out_);
  EXPECT_EQ(Value(setting), "9");
  // An unregistered name and a negative limit are both refused, and the 9 stored before them must
  // still be there afterwards.
  EXPECT_THROW(admin.SetTableNarrowing("dc_not_registered", 3, out_), std::invalid_argument);
  EXPECT_THROW(admin.SetTableNarrowing("dc_narrowed", -1, out_), std::invalid_argument);
  EXPECT_EQ(Value(setting), "9");
}

// What a registration left behind: its list and DDL rows, and the units' tables.
std::string Traces(AdminIntegration& t, const std::string& name,
                   const std::vector<std::string>& units) {
  // The result reads list rows/DDL rows/one count per unit, in the order of units. With two units,
  // "0/0/1/0" means the registration is gone and only the first unit still has the table. Views
  // count too, since information_schema.tables lists them.
  std::string found = t.ValueOf(
      "SELECT CONCAT((SELECT COUNT(*) FROM datacenter.dw_table_sync_list WHERE dw_table_sync_name "
      "= '" +
      name +
      "'), '/', (SELECT COUNT(*) FROM datacenter.dw_table_warehouse_ddl WHERE "
      "dw_table_sync_name = '" +
      name + "'))");
  for (const auto& code : units)
    found += "/" + t.ValueOf(
                       "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                       "'dw_" +
                       code + "' AND table_name = '" + name + "'");
  return found;
}

// A valid mode 1 registration with an integer key and a date column. Tests change one thing in it,
// so a refusal can be traced to that change.
WarehouseTable Visits(const std::string& name) {
  WarehouseTable t;
  t.name = name;
  t.createStatement = "CREATE TABLE " + name + " (id INT NOT NULL PRIMARY KEY, vstdate DATE NULL)";
  t.mode = 1;
  return t;
}

TEST_F(AdminIntegration, AddTableWithABadArgumentLeavesNothingBehind) {
  struct Bad {
    const char* what;
    std::function<void(WarehouseTable&)> spoil;
  };
  // Each case spoils a fresh copy of a valid registration. 2021-02-29 is well formed but does not
  // exist, as 2021 is no leap year.
  const std::vector<Bad> cases = {
      {"mode out of range", [](WarehouseTable& t) { t.mode = 9; }},
      {"no such day", [](WarehouseTable& t) { t.minDate = "2021-02-29"; }},
      {"DDL of another table",
       [](WarehouseTable& t) { t.createStatement = "CREATE TABLE other (id INT)"; }},
      {"DDL the server refuses",
       [](WarehouseTable& t) { t.createStatement = "CREATE TABLE " + t.name + " (id NOTATYPE)"; }},
      {"mode 3 date column missing",
       [](WarehouseTable& t) {
         // In mode 3 param2 names the date column, and the DDL has vstdate but no visit_date.
         t.mode = 3;
         t.param2 = "visit_date";
       }},
      {"name of the unit's own table",
       [](WarehouseTable& t) {
         // The name and the DDL are changed together so that they agree; otherwise the mismatch
         // between them could cause the refusal instead of the name.
         t.name = "etl_table_status";
         t.createStatement = "CREATE TABLE etl_table_status (id INT)";
       }},
  };
  AdminCommands admin(env_->settings());
  const std::vector<std::string> units = {env_->a().code, env_->b().code};
  for (const auto& c : cases) {
    WarehouseTable t = Visits("dc_spoilt");
    c.spoil(t);
    // Every case must give the same exception type, including the DDL that only the server can
    // reject.
    EXPECT_THROW(admin.AddTable(t, out_), std::invalid_argument) << c.what;
    EXPECT_EQ(Traces(*this, "dc_spoilt", units), "0/0/0/0") << c.what;
  }
}

TEST_F(AdminIntegration, AddTableThatFailsInAUnitUndoesTheOthers) {
  // The unit that comes last holds a view of the name: the table cannot be shaped there, after
  // the first unit already received it.
  std::vector<std::string> units = {env_->a().code, env_->b().code};
  // Sorted so that units[1] is the later one. With the clash in the first unit, nothing would have
  // been created yet and there would be nothing to undo.
  std::sort(units.begin(), units.end());
  env_->admin().Execute("CREATE OR REPLACE VIEW `dw_" + units[1] + "`.dc_clash AS SELECT 1 AS id");
  AdminCommands admin(env_->settings());
  EXPECT_ANY_THROW(admin.AddTable(Visits("dc_clash"), out_));
  // Only the first unit is looked at, because the view in the other would itself be counted as 1.
  EXPECT_EQ(Traces(*this, "dc_clash", {units[0]}), "0/0/0");
  env_->admin().Execute("DROP VIEW `dw_" + units[1] + "`.dc_clash");
}

TEST_F(AdminIntegration, RemoveTableKeepsOnlyCopiesThatHoldRows) {
  const Unit& a = env_->a();
  const Unit& b = env_->b();
  AdminCommands admin(env_->settings());
  admin.AddTable(Visits("dc_removed"), out_);
  // Only unit a gets a row. Unit b's copy stays empty, so one removal shows both outcomes.
  env_->admin().Execute("INSERT INTO `dw_" + a.code + "`.dc_removed (id, hospcode) VALUES (1, '" +
                        a.code + "')");
  env_->admin().Execute("REPLACE INTO `dw_" + a.code +
                        "`.etl_table_resume_list (table_name) VALUES ('dc_removed')");
  std::ostringstream said;
  admin.RemoveTable("dc_removed", false, said);
  // The registration is gone and b's empty copy dropped, while a's copy stays because it holds a
  // row.
  EXPECT_EQ(Traces(*this, "dc_removed", {a.code, b.code}), "0/0/1/0") << said.str();
  EXPECT_NE(said.str().find("holds the unit's rows and stays"), std::string::npos) << said.str();
  EXPECT_EQ(ValueOf("SELECT COUNT(*) FROM `dw_" + a.code + "`.dc_removed"), "1");
  // The resume entry goes even though the table stays.
  EXPECT_EQ(ValueOf("SELECT COUNT(*) FROM `dw_" + a.code +
                    "`.etl_table_resume_list WHERE table_name = 'dc_removed'"),
            "0");
  // The name is no longer registered, so a second removal is refused although a's copy still
  // exists.
  EXPECT_THROW(admin.RemoveTable("dc_removed", false, said), std::invalid_argument);

  admin.AddTable(Visits("dc_removed"), out_);  // the kept copy is taken up again
  // With true the copies are dropped even when they hold rows.
  admin.RemoveTable("dc_removed", true, said);
  EXPECT_EQ(Traces(*this, "dc_removed", {a.code, b.code}), "0/0/0/0") << said.str();
}

TEST_F(AdminIntegration, IntegerKeyModeWarnsAboutATextKey) {
  AdminCommands admin(env_->settings());
  WarehouseTable t = Visits("dc_textvn");
  t.createStatement = "CREATE TABLE dc_textvn (vn VARCHAR(13) NOT NULL PRIMARY KEY, d DATE NULL)";
  t.mode = 2;
  std::ostringstream said;
  // The text key draws a warning but no refusal: AddTable() returns normally, and the table is
  // registered and has to be removed at the end.
  admin.AddTable(t, said);
  EXPECT_NE(said.str().find("Warning: mode 2 (integer key) is given table dc_textvn, whose key vn "
                            "is varchar(13), not an integer"),
            std::string::npos)
      << said.str();
  WarehouseTable fine = Visits("dc_intkey");
  fine.mode = 2;
  // A stream of its own, because said already contains the first table's warning.
  std::ostringstream quiet;
  admin.AddTable(fine, quiet);
  EXPECT_EQ(quiet.str().find("Warning"), std::string::npos) << quiet.str();
  admin.RemoveTable("dc_textvn", true, said);
  admin.RemoveTable("dc_intkey", true, said);
}

TEST_F(AdminIntegration, NoAdministrativeAccountNamesTheFileAndTheVariable) {
  // A copy, so clearing the account does not affect the environment that other tests use.
  GatewaySettings settings = env_->settings();
  settings.adminUser.clear();
  settings.configPath = "/etc/tarko/datacenter.ini";
  try {
    // Construction and Init() both stand inside the try, so the error may come from either one.
    AdminCommands(settings).Init(out_);
    FAIL() << "init ran without an administrative account";
  } catch (const SettingsError& e) {
    const std::string text = e.what();
    // The message has to name the setting, the file with its section and key, and the environment
    // variable, so an operator can supply the account either way.
    EXPECT_NE(text.find("Setting mysql.admin_user is not set"), std::string::npos) << text;
    EXPECT_NE(text.find("/etc/tarko/datacenter.ini (section [mysql], key admin_user)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("TARKO_DC_MYSQL_ADMIN_USER"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarko::datacenter::testing
