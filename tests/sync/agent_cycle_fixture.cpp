/*
 * Builds the two ends of a sync cycle: a gateway process with an enrolled unit, shared by the
 * whole program, and a local hospital database made for each LocalHospital object. The gateway
 * side is set up once, in a strict order: configuration file, admin commands, warehouse rows, then
 * the server itself, whose log tells which port it got. Both sides talk to MariaDB through a
 * connection that opens on first use, and their names carry random numbers to keep runs apart.
 * Server addresses and logins come from environment variables with local defaults.
 */
#include "sync/agent_cycle_fixture.h"

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/http_poster.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace tarko::sync::testing {
namespace {

std::string Env(const char* name, const char* fallback) {
  auto v = platform::GetEnv(name);
  return v ? *v : fallback;
}

// Both servers share one user and password; only host and port differ. std::stoul throws if the
// port variable holds no number.
dataaccess::ConnectionSettings ServerSettings(const char* portVariable, const char* hostVariable) {
  dataaccess::ConnectionSettings s;
  s.host = Env(hostVariable, "127.0.0.1");
  s.port = static_cast<unsigned>(std::stoul(Env(portVariable, "3306")));
  s.user = Env("TARKO_TEST_USER", "tarko");
  s.password = Env("TARKO_TEST_PASSWORD", "tarko");
  return s;
}

// Text that is itself empty also comes back as "", so a caller can't tell it from a missing row;
// NULL stays distinct as "\N".
std::string FirstValue(dataaccess::MySqlConnection& c, const std::string& sql) {
  if (!c.IsOpen()) c.Open();
  const packet::DataPacket rows = c.Query(sql);
  if (rows.rowCount() == 0) return "";
  const packet::Value v = rows.value(0, 0);
  return std::holds_alternative<std::monostate>(v) ? "\\N" : packet::ValueToText(v);
}

// A file that can't be opened reads as "", which lets the start-up loop poll the log before the
// shell has created it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The function-local static is built once, even with concurrent first calls, and destroyed at
// normal program exit, which is when the gateway is stopped.
CycleDatacenter& CycleDatacenter::Get() {
  static CycleDatacenter dc;
  return dc;
}

CycleDatacenter::CycleDatacenter()
    : admin_(ServerSettings("TARKO_TEST_DC_PORT", "TARKO_TEST_DC_HOST")) {
  base_ =
      Env("TARKO_TEST_TMP", "/tmp") + "/cycle-gateway-" + std::to_string(std::random_device{}());
  config_ = base_ + ".ini";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first admin command reads it. Port 0 lets the system choose a free port, and the real number
  // is read from the log later.
  std::ofstream(config_) << "[mysql]\nhost=" << Env("TARKO_TEST_DC_HOST", "127.0.0.1")
                         << "\nport=" << Env("TARKO_TEST_DC_PORT", "3306")
                         << "\nadmin_user=" << Env("TARKO_TEST_USER", "tarko")
                         << "\nadmin_password=" << Env("TARKO_TEST_PASSWORD", "tarko")
                         << "\n[security]\nsecure_key=" << kSecureKey
                         << "\n[listen]\naddress=127.0.0.1\ncds_port=0\ndatasnap_port=0\n";
  Admin({"admin", "init"});
  // The remainder is at most 89999998, so the code runs from C10000000 to C99999998 and always has
  // nine characters.
  code_ = "C" + std::to_string(10000000 + std::random_device{}() % 89999999);
  const std::string added = Admin({"admin", "add-unit", code_});
  const std::string marker = "): ";
  // The secret is the 64 characters after the last "): " in the command's output. Searching from
  // the end skips any earlier match in the text before it.
  secret_ = added.substr(added.rfind(marker) + marker.size(), 64);
  const struct {
    const char* name;
    const char* ddl;
  } tables[] = {
      // The warehouse copies carry the GUID column the agent adds to the hospital's tables.
      {"patient",
       "CREATE TABLE patient (hn VARCHAR(9) NOT NULL PRIMARY KEY, wdx_guid CHAR(38) NULL) "
       "DEFAULT CHARSET=tis620"},
      {"ovst",
       "CREATE TABLE ovst (vn VARCHAR(13) NOT NULL PRIMARY KEY, wdx_guid CHAR(38) NULL) "
       "DEFAULT CHARSET=tis620"},
  };
  // Each table definition goes through a file of its own, closed before the admin command that
  // reads it is started.
  for (const auto& t : tables) {
    const std::string ddl = base_ + "-" + t.name + ".sql";
    std::ofstream(ddl) << t.ddl;
    Admin({"admin", "add-table", t.name, "--ddl", ddl, "--mode", "2"});
  }
  // The warehouse copy holds one patient and one visit of the unit.
  Exec("INSERT INTO `dw_" + code_ + "`.patient (hn, hospcode) VALUES ('000000001', '" + code_ +
       "')");
  // The definitions above have no hospcode column, so both inserts rely on add-table giving the
  // unit's warehouse copy one. These two rows are what the cycle test later reads as the
  // transferred counts 1/1.
  Exec("INSERT INTO `dw_" + code_ + "`.ovst (vn, hospcode) VALUES ('V1', '" + code_ + "')");

  const std::string log = base_ + ".log";
  // With sh -c the arguments after the script become $0, $1 and $2: program, configuration and
  // log. exec replaces the shell with the gateway, so pid_ is the gateway's own process and the
  // kill in the destructor reaches it.
  pid_ = platform::StartProgram("/bin/sh",
                                {"sh", "-c", "exec \"$0\" --config \"$1\" serve >\"$2\" 2>&1",
                                 TARKO_DATACENTER_BIN, config_, log});
  static const std::regex ports(R"(remote functions port (\d+), server methods port (\d+))");
  // Up to 400 rounds with 25 ms pauses give the gateway about ten seconds, plus the time the
  // probes take. If it never answers, ready_ stays false and the tests assert on that.
  for (int i = 0; i < 400 && !ready_; ++i) {
    std::smatch m;
    const std::string out = ReadFile(log);
    if (std::regex_search(out, m, ports)) {
      cdsPort_ = std::stoi(m[1]);
      remote::HttpSettings s;
      s.host = "127.0.0.1";
      s.port = std::to_string(cdsPort_);
      remote::HttpPoster probe(s);
      // The ports can be in the log before a request succeeds, so only an answered probe sets
      // ready_. A failed one is dropped and tried again in the next round.
      try {
        probe.Probe();
        ready_ = true;
        break;
      } catch (const std::exception&) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

// Waits up to ten seconds after the kill for the process to end. pid_ is still 0 if nothing was
// started, and then there is nothing to stop.
CycleDatacenter::~CycleDatacenter() {
  if (pid_ > 0) {
    platform::RunProgram("/bin/kill", {"kill", std::to_string(pid_)});
    platform::WaitForProgram(pid_, std::chrono::seconds(10));
  }
}

std::string CycleDatacenter::Admin(std::vector<std::string> args) {
  // The argument list includes the program name as its first element, as argv does, so the binary
  // is passed twice: as the file to run and as argument zero.
  args.insert(args.begin(), {TARKO_DATACENTER_BIN, "--config", config_});
  const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, args);
  // A failing command marks the test as failed but doesn't stop the set-up; its output is still
  // returned.
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return r.output;
}

void CycleDatacenter::Exec(const std::string& sql) {
  if (!admin_.IsOpen()) admin_.Open();
  admin_.Execute(sql);
}

std::string CycleDatacenter::Value(const std::string& sql) {
  return FirstValue(admin_, sql);
}

// waitMinute is put into the SQL without quotes, so "NULL" works as well as "5". INSERT IGNORE
// brings back a row that a test deleted and leaves an existing one for the UPDATE to reset. The
// unit's run records go too, so a test counts only its own.
void CycleDatacenter::ResetAllowRow(const std::string& waitMinute) {
  Exec("INSERT IGNORE INTO datacenter.dw_hospcode_allow (hospcode) VALUES ('" + code_ + "')");
  Exec(
      "UPDATE datacenter.dw_hospcode_allow SET etl_computer_name = NULL, last_etl_active = "
      "NULL, current_table_name = 'patient', wait_minute = " +
      waitMinute + " WHERE hospcode = '" + code_ + "'");
  Exec("DELETE FROM datacenter.online_etl WHERE hospcode = '" + code_ + "'");
  Exec("DELETE FROM datacenter.etl_send_log WHERE hospcode = '" + code_ + "'");
}

// The session has no default database, since this one doesn't exist until the first statement has
// run. Every later statement therefore names the database in full.
LocalHospital::LocalHospital(const std::string& code, int gatewayPort)
    : name_("cycle_" + std::to_string(std::random_device{}() % 1000000000)),
      session_(ServerSettings("TARKO_TEST_LOCAL_PORT", "TARKO_TEST_LOCAL_HOST")) {
  Exec("CREATE DATABASE `" + name_ + "` CHARACTER SET tis620");
  const std::string db = "`" + name_ + "`.";
  // The statements run in list order, so each table exists before its rows are inserted. The
  // gateway address is stored with a space on either side, so whoever reads it has to trim it.
  const std::vector<std::string> ddl = {
      "CREATE TABLE " + db +
          "opdconfig (id INT NOT NULL PRIMARY KEY, hospitalcode VARCHAR(10), announce TEXT)",
      "CREATE TABLE " + db +
          "sys_var (sys_name VARCHAR(64) NOT NULL PRIMARY KEY, sys_value VARCHAR(255))",
      "CREATE TABLE " + db +
          "hospcode (hospcode VARCHAR(10) NOT NULL PRIMARY KEY, hosptype VARCHAR(60), name "
          "VARCHAR(100))",
      "CREATE TABLE " + db + "patient (hn VARCHAR(9) NOT NULL PRIMARY KEY)",
      "CREATE TABLE " + db + "ovst (vn VARCHAR(13) NOT NULL PRIMARY KEY)",
      "CREATE TABLE " + db + "ipt (an VARCHAR(9) NOT NULL PRIMARY KEY)",
      "CREATE TABLE " + db + "person (person_id INT NOT NULL PRIMARY KEY)",
      "INSERT INTO " + db + "opdconfig VALUES (1, '" + code + "', 'old')",
      "INSERT INTO " + db + "sys_var VALUES ('PCU_DW_EMR_URL', ' 127.0.0.1 '), " +
          "('PCU_DW_EMR_PORT', '" + std::to_string(gatewayPort) + "')",
      // "สถานีอนามัย" (health station): not a hospital, so the announcement comes through.
      "INSERT INTO " + db + "hospcode VALUES ('" + code +
          "', '\xca\xb6\xd2\xb9\xd5\xcd\xb9\xd2\xc1\xd1\xc2', 'Test unit')",
      "INSERT INTO " + db + "patient VALUES ('1'), ('2'), ('3')",
      "INSERT INTO " + db + "ovst VALUES ('V1'), ('V2')",
      "INSERT INTO " + db + "ipt VALUES ('A1')",
      "INSERT INTO " + db + "person VALUES (1), (2), (3), (4)",
  };
  for (const auto& sql : ddl) Exec(sql);
}

LocalHospital::~LocalHospital() {
  // An exception leaving a destructor would end the program, so a failed drop is ignored and the
  // database stays behind.
  try {
    Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (const std::exception&) {
  }
}

// Unlike session_, a connection made from these settings has the new database selected, so its
// statements can use bare table names.
dataaccess::ConnectionSettings LocalHospital::Settings() const {
  dataaccess::ConnectionSettings s =
      ServerSettings("TARKO_TEST_LOCAL_PORT", "TARKO_TEST_LOCAL_HOST");
  s.database = name_;
  return s;
}

void LocalHospital::Exec(const std::string& sql) {
  if (!session_.IsOpen()) session_.Open();
  session_.Execute(sql);
}

std::string LocalHospital::Value(const std::string& sql) {
  return FirstValue(session_, sql);
}

}  // namespace tarko::sync::testing
