/*
 * Runs real gateway programs for the tests and keeps their process ids until the end. SetUp writes
 * a configuration, prepares the database and a unit through admin commands, and then starts the
 * server, whose log tells the ports. The order matters: admin commands need config_, and probing
 * the server needs the unit's code and secret. StartTls repeats the last part on request with a
 * certificate, and TearDown stops whatever was started.
 */
#include "sync/gateway_process.h"

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "dataaccess/mysql/mysql_test_env.h"
#include "dataaccess/remote/http_poster.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace tarko::sync {

using testing::Env;

// Runs during static initialization, so the environment is registered before the tests run.
// Googletest owns the object and deletes it; this pointer only gives access.
GatewayProcess* GatewayProcess::instance =
    static_cast<GatewayProcess*>(::testing::AddGlobalTestEnvironment(new GatewayProcess));

void GatewayProcess::SetUp() {
  // Without this variable nothing is started: ready stays false and the ports stay 0.
  if (!platform::GetEnv("TARKO_TEST_LOCAL_PORT")) return;
  const std::string tmp = Env("TARKO_TEST_TMP", "/tmp");
  base_ = tmp + "/transports-gateway-" + std::to_string(std::random_device{}());
  config_ = WriteConfig(base_ + ".ini", "");
  Admin({"admin", "init"});
  // Gives "E" and eight digits, from 10000000 to 99999998, so that runs on the same database are
  // unlikely to share a unit.
  code = "E" + std::to_string(10000000 + std::random_device{}() % 89999999);
  const std::string added = Admin({"admin", "add-unit", code});
  const std::string marker = "): ";
  // The secret is the 64 characters after the last "): " of the command's output, so this depends
  // on how that command words its answer.
  secret = added.substr(added.rfind(marker) + marker.size(), 64);
  AddTable("e2e_visit",
           "CREATE TABLE e2e_visit (vn VARCHAR(13) NOT NULL PRIMARY KEY, hn "
           "VARCHAR(9) NULL, note VARCHAR(100) NULL, amount DECIMAL(10,2) NULL) "
           "DEFAULT CHARSET=tis620");
  ready = Serve(config_, base_ + ".log", "127.0.0.1", {}, cdsPort, datasnapPort);
}

void GatewayProcess::AddTable(const std::string& name, const std::string& ddl, int mode,
                              const std::string& param1) {
  const std::string file = base_ + "-" + name + ".sql";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the admin command reads it.
  std::ofstream(file) << ddl;
  Admin({"admin", "add-table", name, "--ddl", file, "--mode", std::to_string(mode), "--param1",
         param1});
}

std::string GatewayProcess::StartTls() {
  // A later call gets the same certificate and starts no further gateway. After a failure tlsCert_
  // is still empty, so the next call tries again.
  if (!tlsCert_.empty()) return tlsCert_;
  const std::string cert = base_ + "-cert.pem";
  const std::string key = base_ + "-key.pem";
  const auto made = platform::RunProgram(
      "/usr/bin/openssl",
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
       "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made.exitCode != 0) return {};
  const std::string config =
      WriteConfig(base_ + "-tls.ini", "tls_cert=" + cert + "\ntls_key=" + key);
  if (!Serve(config, base_ + "-tls.log", "https://127.0.0.1", cert, tlsCdsPort, tlsDatasnapPort)) {
    return {};
  }
  tlsCert_ = cert;
  return tlsCert_;
}

void GatewayProcess::TearDown() {
  for (int pid : pids_) {
    platform::RunProgram("/bin/kill", {"kill", std::to_string(pid)});
    platform::WaitForProgram(pid, std::chrono::seconds(10));
  }
}

remote::HttpSettings GatewayProcess::Settings(int port, const std::string& key) const {
  remote::HttpSettings s;
  s.host = "127.0.0.1";
  s.port = std::to_string(port);
  s.credentials = {code, secret, key};
  return s;
}

std::string GatewayProcess::Admin(std::vector<std::string> args) {
  // The program name goes in front as argv[0], so {"admin", "init"} runs as: program --config file
  // admin init.
  args.insert(args.begin(), {TARKO_DATACENTER_BIN, "--config", config_});
  const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, args);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return r.output;
}

// Ports 0: the gateway takes free ones and says which.
std::string GatewayProcess::WriteConfig(const std::string& path, const std::string& security) {
  std::ofstream(path) << "[mysql]\nhost=" << Env("TARKO_TEST_DC_HOST", "127.0.0.1")
                      << "\nport=" << Env("TARKO_TEST_DC_PORT", "3306")
                      << "\nadmin_user=" << Env("TARKO_TEST_USER", "tarko")
                      << "\nadmin_password=" << Env("TARKO_TEST_PASSWORD", "tarko")
                      << "\n[security]\nsecure_key=" << kGatewaySecureKey << "\n"
                      << security << "\n[listen]\naddress=127.0.0.1\ncds_port=0\ndatasnap_port=0\n";
  return path;
}

// Starts `serve` with its output in `log`, reads the ports it reports there and waits until
// the remote-function port answers.
bool GatewayProcess::Serve(const std::string& config, const std::string& log,
                           const std::string& host, const std::string& caFile, int& cds,
                           int& datasnap) {
  // "exec" replaces the shell with the gateway, so the stored id is that of the gateway itself and
  // the kill in TearDown reaches it.
  pids_.push_back(platform::StartProgram(
      "/bin/sh", {"sh", "-c", "exec \"$0\" --config \"$1\" serve >\"$2\" 2>&1",
                  TARKO_DATACENTER_BIN, config, log}));
  static const std::regex ports(R"(remote functions port (\d+), server methods port (\d+))");
  // Up to 400 rounds with a 25 ms pause, about 10 s plus the time of the probes. The log is read
  // from the start each round, since the port line may not be written yet.
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string out = text.str();
    std::smatch m;
    if (std::regex_search(out, m, ports)) {
      cds = std::stoi(m[1]);
      datasnap = std::stoi(m[2]);
      remote::HttpSettings s = Settings(cds);
      s.host = host;
      s.caFile = caFile;
      remote::HttpPoster probe(s);
      try {
        probe.Probe();
        return true;
      } catch (const std::exception&) {
        // reported, not yet listening: try again
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace tarko::sync
