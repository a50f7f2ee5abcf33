// A real datacenter for the cycle tests: tarko-datacenter `serve` started as its own process in
// front of the datacenter MariaDB, one unit enrolled through `admin add-unit`, the warehouse
// tables the summaries count, and a local hospital database on the local MariaDB.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/test_requirements.h"
#include "dataaccess/mysql/connection_settings.h"
#include "dataaccess/mysql/mysql_connection.h"

namespace tarko::sync::testing {

inline constexpr char kSecureKey[] = "Cycle-Key.2026";

class CycleDatacenter {
 public:
  // One gateway for the whole test program; started on first use.
  static CycleDatacenter& Get();
  ~CycleDatacenter();

  bool ready() const { return ready_; }
  int cdsPort() const { return cdsPort_; }
  const std::string& code() const { return code_; }
  const std::string& secret() const { return secret_; }
  const std::string& tmp() const { return base_; }

  // Runs a statement at the datacenter as its administrator.
  void Exec(const std::string& sql);
  // The first value of a query ("\N" for NULL, "" for no row).
  std::string Value(const std::string& sql);
  // The unit's allow row back to a fresh enrolment (wait_minute as given, no claim).
  void ResetAllowRow(const std::string& waitMinute);

 private:
  CycleDatacenter();
  std::string Admin(std::vector<std::string> args);

  std::string base_;
  std::string config_;
  std::string code_;
  std::string secret_;
  int cdsPort_ = 0;
  int pid_ = 0;
  bool ready_ = false;
  dataaccess::MySqlConnection admin_;
};

// A local hospital database for one test: opdconfig, sys_var pointing at the gateway, hospcode,
// and the four tables the summaries count (3 patients, 2 visits, 1 admission, 4 persons).
class LocalHospital {
 public:
  LocalHospital(const std::string& code, int gatewayPort);
  ~LocalHospital();
  const std::string& database() const { return name_; }
  dataaccess::ConnectionSettings Settings() const;
  void Exec(const std::string& sql);
  std::string Value(const std::string& sql);

 private:
  std::string name_;
  dataaccess::MySqlConnection session_;
};

#define TARKO_REQUIRE_CYCLE_SERVERS()                                                      \
  TARKO_REQUIRE(std::getenv("TARKO_TEST_LOCAL_PORT") && std::getenv("TARKO_TEST_DC_PORT"), \
                "no MariaDB servers (TARKO_TEST_LOCAL_PORT / _DC_PORT unset)")

}  // namespace tarko::sync::testing
