// Everything one real agent cycle needs, as an operator would set it up: a hospital database on
// the test script's local MariaDB (opdconfig, sys_var, hospcode and the tables to synchronize),
// a datacenter initialised with `tarko-datacenter admin init`, the unit and its tables enrolled
// with `add-unit` / `add-table`, the gateway started with `serve`, and the agent's INI file with
// enciphered passwords. RunCycle() runs `tarko-agentd --once` and waits for it (bounded).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sync/convergence_dump.h"

namespace tarko::sync::testing {

struct RigTable {
  std::string name;
  std::string createStatement;
  int mode = 0;
  std::string param1 = "wdx_guid";
  std::string param2;
  std::string param3;
  int narrow = 0;          // the table's narrowing limit (admin add-table --narrow)
  bool atHospital = true;  // false: listed at the datacenter only
};

// What a rig builds beyond its tables; the defaults are a unit as the convergence harness needs it.
struct RigOptions {
  // The warehouse copies of `patient` and `ovst` that the run summary counts.
  bool summaryTables = true;
  // The agent's lock rule: another instance of the same executable is let run.
  bool multipleAgent = true;
  // The agent's MYSQL_PORT=; 0: the test server's own port.
  unsigned localPortOption = 0;
};

struct CycleResult {
  int exitCode = -1;  // -1: did not end in time (then it was killed)
  std::chrono::milliseconds took{0};
  std::string logPath;
  std::string Tail(size_t lines) const;
  // The log's lines that contain `text`, at most the last `lines` of them.
  std::string LinesWith(const std::string& text, size_t lines) const;
};

class AgentCycleRig {
 public:
  AgentCycleRig() = default;
  ~AgentCycleRig();  // stops the gateway, drops the hospital database and the registrations
  AgentCycleRig(const AgentCycleRig&) = delete;
  AgentCycleRig& operator=(const AgentCycleRig&) = delete;

  // Throws std::runtime_error when a step fails.
  void Start(const std::vector<RigTable>& tables, const RigOptions& options = {});
  // `extraArgs` are added to the agent's command line (NAME=VALUE options).
  CycleResult RunCycle(const std::string& label, std::chrono::seconds limit,
                       const std::vector<std::string>& extraArgs = {});
  // Starts `tarko-agentd --once` as RunCycle does and returns its PID at once; its output goes
  // to `logPath`. For a second instance, or a stop sent while it runs.
  int StartCycle(const std::string& logPath, const std::vector<std::string>& extraArgs = {});

  // `tarko-datacenter --config <this rig's file> admin <args>`, whatever its exit code.
  struct AdminResult {
    int exitCode = -1;
    std::string output;
    std::string errors;
  };
  AdminResult AdminCommand(const std::vector<std::string>& args);
  // Ends the gateway (it is not started again).
  void StopGateway();

  const std::string& unitCode() const { return code_; }
  const std::string& localDatabase() const { return localDb_; }
  std::string warehouseDatabase() const { return "dw_" + code_; }
  const ServerAddress& localServer() const { return local_; }
  const ServerAddress& datacenterServer() const { return datacenter_; }
  // The agent's INI file, the datacenter's settings file, this rig's own folder.
  std::string agentIniPath() const { return base_ + "/etc/WardexStation.INI"; }
  const std::string& datacenterConfigPath() const { return dcConfig_; }
  const std::string& folder() const { return base_; }
  int gatewayPort() const { return cdsPort_; }
  const std::string& secureKey() const { return secureKey_; }
  const std::string& unitSecret() const { return secret_; }

 private:
  std::string Admin(std::vector<std::string> args);
  void CreateHospitalDatabase(const std::vector<RigTable>& tables);
  void StartGateway();
  void WriteAgentConfiguration();

  ServerAddress local_;
  ServerAddress datacenter_;
  std::string base_;  // folder of this rig's files
  std::string dcConfig_;
  std::string code_;
  std::string secret_;
  std::string secureKey_;
  std::string localDb_;
  std::string tableList_;
  std::vector<std::string> tableNames_;
  RigOptions options_;
  int gatewayPid_ = 0;
  int cdsPort_ = 0;
};

}  // namespace tarko::sync::testing
