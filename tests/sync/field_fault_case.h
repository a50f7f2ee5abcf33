// A fault of the field as an operator meets it: how the unit is set up, one `tarko-agentd --once`
// cycle through the real gateway, the exit code it must end with, a line it must print, and what
// else must hold afterwards. Each group of cases lives in a file of its own; one test runs them all
// (field_faults_integration_test.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sync/agent_cycle_rig.h"

namespace tarko::sync::testing {

struct FieldFaultCase {
  std::string name;  // letters, digits and '_' only (it names the test)
  std::vector<RigTable> tables;
  RigOptions options;
  // After the rig started, before the cycle: break what the case is about.
  std::function<void(AgentCycleRig&)> arrange;
  std::vector<std::string> extraArgs;  // added to the agent's command line
  int exitCode = 0;
  std::string line;  // a text the cycle's output must contain (empty: none asked)
  // Further checks after the cycle; gtest assertions.
  std::function<void(AgentCycleRig&, const CycleResult&)> check;
  // Every case ends well within this on loopback.
  std::chrono::seconds limit{60};
};

// gtest names a failed case by this.
inline void PrintTo(const FieldFaultCase& c, std::ostream* os) {
  *os << c.name;
}

// What the groups share.
// A table keyed by `id INT` with `columns` and the agent's GUID column, in `mode`.
RigTable KeyedTable(const std::string& name, const std::string& columns = "v VARCHAR(20)",
                    int mode = 1);
DumpSession Hospital(AgentCycleRig& rig);   // the rig's hospital database
DumpSession Warehouse(AgentCycleRig& rig);  // the unit's warehouse database
std::string WarehouseCount(AgentCycleRig& rig, const std::string& table);
std::string FileText(const std::string& path);

// The groups; each returns its cases.
std::vector<FieldFaultCase> TransportFaultCases();
std::vector<FieldFaultCase> TableFaultCases();
std::vector<FieldFaultCase> OperatorFaultCases();
std::vector<FieldFaultCase> HospitalRecordCases();
std::vector<FieldFaultCase> TableErrorCases();

}  // namespace tarko::sync::testing
