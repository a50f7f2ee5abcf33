// One real tarko-datacenter process per test program, in front of the datacenter MariaDB of the
// test script, with one enrolled unit and the table e2e_visit. Tests of the engine reach it over
// both transports; further warehouse tables are registered with AddTable.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/remote/http_settings.h"

namespace tarko::sync {

inline const std::string kGatewaySecureKey = "E2e-Key.2026!";

class GatewayProcess : public ::testing::Environment {
 public:
  // Registered as a global test environment by gateway_process.cpp.
  static GatewayProcess* instance;

  void SetUp() override;
  void TearDown() override;

  // A second gateway on the same database that speaks HTTPS with a fresh self-signed
  // certificate for 127.0.0.1; returns the certificate file, or empty when it did not start.
  std::string StartTls();

  remote::HttpSettings Settings(int port, const std::string& key = kGatewaySecureKey) const;
  std::string Admin(std::vector<std::string> args);
  // Registers a warehouse table (admin add-table) from its CREATE TABLE statement.
  void AddTable(const std::string& name, const std::string& ddl, int mode = 2,
                const std::string& param1 = "wdx_guid");

  int cdsPort = 0;
  int datasnapPort = 0;
  int tlsCdsPort = 0;
  int tlsDatasnapPort = 0;
  std::string code;
  std::string secret;
  bool ready = false;

 private:
  static std::string WriteConfig(const std::string& path, const std::string& security);
  bool Serve(const std::string& config, const std::string& log, const std::string& host,
             const std::string& caFile, int& cds, int& datasnap);

  std::string base_;
  std::string config_;
  std::string tlsCert_;
  std::vector<int> pids_;
};

}  // namespace tarko::sync
