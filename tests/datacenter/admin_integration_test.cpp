// The admin commands against the datacenter server: init is repeatable, enrolment guards its
// codes, and a registered table reaches every unit with its hospcode column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "admin_commands.h"
#include "gateway_fixture.h"
#include "unit_names.h"

namespace tarko::datacenter::testing {
namespace {

// Runs the admin commands against a real server and reads the outcome back with SQL, through the
// administrative connection of the shared GatewayEnvironment. Each test calls a command, often
// twice, and then checks the stored rows, the table definitions or a unit's signed call through
// the gateway. The environment's units outlive a single test, so the tests add tables and
// registrations but leave the units' codes and access as they were.
class AdminIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_DC_SERVER();
    env_ = &GatewayEnvironment::Get();
  }
  std::string Value(const std::string& sql) {
    // A missing value becomes the text NULL, so a comparison shows it as an ordinary mismatch.
    return env_->admin().QueryValue(sql).value_or("NULL");
  }
  GatewayEnvironment* env_ = nullptr;
  std::ostringstream out_;
};

TEST_F(AdminIntegration, InitAgainKeepsRowsAndTheUnitsAccess) {
  const Unit& a = env_->a();
  // Plants a marker that would be lost if Init created the table afresh.
  env_->admin().Execute("REPLACE INTO datacenter.online_etl (hospcode, send_status) VALUES ('" +
                        a.code + "', 'kept')");
  AdminCommands admin(env_->settings());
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
  // Status 200 is not enough: a failed query can also answer 200, with an Exception value.
  EXPECT_EQ(v.kind, wire::ValueKind::String) << v.text;
}

TEST_F(AdminIntegration, EnrolmentRefusesTakenCodes) {
  AdminCommands admin(env_->settings());
  EXPECT_THROW(admin.AddUnit(env_->a().code, out_), std::runtime_error);
  std::string other = env_->a().code;
  // The same code in lower case must count as taken too. The lambda takes unsigned char because
  // tolower is undefined for negative char values.
  std::transform(other.begin(), other.end(), other.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_THROW(admin.AddUnit(other, out_), std::runtime_error);
  // Refused for its form, not as taken, hence the different exception type.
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
  // Names a further column: the warehouse copy has the table's own id and vstdate, then hospcode,
  // then hcode.
  t.param3 = "hcode";
  t.minDate = "2020-01-01";
  AdminCommands admin(env_->settings());
  admin.AddTable(t, out_);
  // Only the order changes between the two calls, so the 7 read back below proves that the second
  // call updated the row.
  t.order = 7;
  admin.AddTable(t, out_);  // again: updates the registration, keeps the tables
  for (const Unit* u : {&env_->a(), &env_->b()}) {
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(column_name ORDER BY ordinal_position) FROM "
                    "information_schema.columns WHERE table_schema = 'dw_" +
                    u->code + "' AND table_name = 'dc_byday'"),
              "id,vstdate,hospcode,hcode");
    EXPECT_EQ(Value("SELECT engine FROM information_schema.tables WHERE table_schema = 'dw_" +
                    u->code + "' AND table_name = 'dc_byday'"),
              "InnoDB");
  }
  // param1 was not set above, so wdx_guid is the default. CONCAT_WS skips NULLs, so an unset
  // column would shorten the string and fail the comparison.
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
  // Zero is a valid setting and is stored as such, while -1 is refused below.
  admin.SetTableNarrowing("dc_narrowed", 0, out_);
  EXPECT_EQ(Value(setting), "0");
  admin.Init(out_);  // the column is added once; init again keeps the value
  admin.SetTableNarrowing("dc_narrowed", 9, out_);
  admin.Init(out_);
  EXPECT_EQ(Value(setting), "9");
  EXPECT_THROW(admin.SetTableNarrowing("dc_not_registered", 3, out_), std::invalid_argument);
  EXPECT_THROW(admin.SetTableNarrowing("dc_narrowed", -1, out_), std::invalid_argument);
  // Neither refused call may have touched the stored 9.
  EXPECT_EQ(Value(setting), "9");
}

}  // namespace
}  // namespace tarko::datacenter::testing
