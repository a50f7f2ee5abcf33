// Faults of the field, one row each: a unit set up as an operator would with one thing wrong, one
// `tarko-agentd --once` cycle through the real gateway, and what the operator must see: the exit
// code, the line that says why, an end within a minute, and nothing else harmed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/test_requirements.h"
#include "sync/field_fault_case.h"

namespace tarko::sync::testing {
namespace {

// The control row: nothing wrong, every table synchronized.
FieldFaultCase HealthyUnit() {
  FieldFaultCase c;
  c.name = "HealthyUnitCompletes";
  c.tables = {KeyedTable("ff_ok")};
  c.arrange = [](AgentCycleRig& rig) {
    Hospital(rig).Exec("INSERT INTO ff_ok (id, v) VALUES (1, 'a'), (2, 'b')");
  };
  c.exitCode = 0;
  c.check = [](AgentCycleRig& rig, const CycleResult&) {
    EXPECT_EQ(Warehouse(rig).Value("SELECT COUNT(*) FROM ff_ok"), "2");
  };
  return c;
}

std::vector<FieldFaultCase> AllCases() {
  std::vector<FieldFaultCase> all = {HealthyUnit()};
  for (auto group : {TransportFaultCases, TableFaultCases, OperatorFaultCases, HospitalRecordCases,
                     TableErrorCases}) {
    for (auto& c : group()) all.push_back(std::move(c));
  }
  return all;
}

class FieldFaultsIntegration : public ::testing::TestWithParam<FieldFaultCase> {};

TEST_P(FieldFaultsIntegration, EndsWithItsCodeAndSaysWhy) {
  TARKO_REQUIRE(std::getenv("TARKO_TEST_LOCAL_PORT") && std::getenv("TARKO_TEST_DC_PORT"),
                "no MariaDB servers (TARKO_TEST_LOCAL_PORT / _DC_PORT unset)");
  if (std::string(TARKO_AGENTD_BIN).empty()) GTEST_SKIP() << "tarko-agentd is not built";
  const FieldFaultCase& c = GetParam();
  AgentCycleRig rig;
  rig.Start(c.tables, c.options);
  if (c.arrange) c.arrange(rig);
  const CycleResult r = rig.RunCycle(c.name, c.limit, c.extraArgs);
  ASSERT_NE(r.exitCode, -1) << "did not end within " << c.limit.count() << " s\n" << r.Tail(30);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.Tail(30);
  if (!c.line.empty()) {
    EXPECT_NE(r.LinesWith(c.line, 1), "") << "no line with: " << c.line << "\n" << r.Tail(30);
  }
  if (c.check) c.check(rig, r);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldFaultsIntegration, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FieldFaultCase>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace tarko::sync::testing
