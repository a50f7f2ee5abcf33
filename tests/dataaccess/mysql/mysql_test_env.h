// The loopback MariaDB server the test script starts, and a plain C-API path to it that checks
// results independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/test_requirements.h"
#include "dataaccess/mysql/connection_settings.h"

namespace tarko::testing {

inline bool HaveLocalServer() {
  return std::getenv("TARKO_TEST_LOCAL_PORT") != nullptr;
}

#define TARKO_REQUIRE_LOCAL_SERVER()                 \
  TARKO_REQUIRE(::tarko::testing::HaveLocalServer(), \
                "TARKO_TEST_LOCAL_PORT is not set (no MariaDB server)")

inline std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

inline dataaccess::ConnectionSettings LocalSettings(const std::string& database = "") {
  dataaccess::ConnectionSettings s;
  s.host = Env("TARKO_TEST_LOCAL_HOST", "127.0.0.1");
  s.port = static_cast<unsigned>(std::stoul(Env("TARKO_TEST_LOCAL_PORT", "3306")));
  s.user = Env("TARKO_TEST_USER", "tarko");
  s.password = Env("TARKO_TEST_PASSWORD", "tarko");
  s.database = database;
  return s;
}

// A text-protocol session of its own: each row's columns as texts, "\N" for NULL.
class RawSession {
 public:
  explicit RawSession(const std::string& database = "") {
    dataaccess::ConnectionSettings s = LocalSettings(database);
    m_ = mysql_init(nullptr);
    mysql_options(m_, MYSQL_SET_CHARSET_NAME, "tis620");
    if (!mysql_real_connect(m_, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                            database.empty() ? nullptr : database.c_str(), s.port, nullptr, 0))
      ADD_FAILURE() << "raw connect: " << mysql_error(m_);
  }
  ~RawSession() { mysql_close(m_); }
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  void Exec(const std::string& sql) {
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0)
      ADD_FAILURE() << sql << ": " << mysql_error(m_);
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(m_);
      return out;
    }
    MYSQL_RES* r = mysql_store_result(m_);
    if (!r) return out;
    unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      unsigned long* len = mysql_fetch_lengths(r);
      std::vector<std::string> cells;
      for (unsigned i = 0; i < n; ++i)
        cells.push_back(row[i] ? std::string(row[i], len[i]) : "\\N");
      out.push_back(std::move(cells));
    }
    mysql_free_result(r);
    return out;
  }
  std::string Value(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "\\N" : rows[0][0];
  }
  // The whole table ordered by its first two columns: "cell,cell,;" a row.
  std::string TableText(const std::string& table) {
    std::string out;
    for (auto& row : Rows("SELECT * FROM " + table + " ORDER BY 1, 2")) {
      for (auto& cell : row) out += cell + ",";
      out += ";";
    }
    return out;
  }

 private:
  MYSQL* m_;
};

// A fresh database for one test, dropped at the end. Its name carries the running test's, so
// tests run in parallel processes never share one.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& prefix) : name_(UniqueName(prefix)) {
    RawSession s;
    s.Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
    s.Exec("CREATE DATABASE `" + name_ + "` CHARACTER SET tis620");
  }
  ~ScratchDatabase() {
    RawSession s;
    s.Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  }
  const std::string& name() const { return name_; }

 private:
  static std::string UniqueName(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
    return prefix + "_" + std::to_string(std::hash<std::string>{}(test) % 1000000000);
  }
  std::string name_;
};

}  // namespace tarko::testing
