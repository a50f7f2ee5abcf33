#include "sync/agent_cycle_rig.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "shell/config/config_cipher.h"

namespace tarko::sync::testing {
namespace {

std::string Env(const char* name, const char* fallback) {
  return platform::GetNonEmptyEnv(name).value_or(fallback);
}

ServerAddress ServerFromEnv(const char* portVariable, const char* hostVariable) {
  ServerAddress s;
  s.host = Env(hostVariable, "127.0.0.1");
  s.port = static_cast<unsigned>(std::stoul(Env(portVariable, "3306")));
  s.user = Env("TARKO_TEST_USER", "tarko");
  s.password = Env("TARKO_TEST_PASSWORD", "tarko");
  return s;
}

// A file that does not exist yet reads as an empty string, which StartGateway() relies on while it
// polls for the log.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RandomHex(size_t digits) {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digits; ++i) out += kHex[device() % 16];
  return out;
}

// Asks politely first: the default signal gets ten seconds, and only then is the process killed
// outright. The second wait collects the killed process.
void Kill(int pid) {
  platform::RunProgram("/bin/kill", {"kill", std::to_string(pid)});
  if (!platform::WaitForProgram(pid, std::chrono::seconds(10))) {
    platform::RunProgram("/bin/kill", {"kill", "-9", std::to_string(pid)});
    platform::WaitForProgram(pid, std::chrono::seconds(5));
  }
}

}  // namespace

std::string CycleResult::Tail(size_t lines) const {
  const std::string text = ReadFile(logPath);
  size_t at = text.size();
  // Runs lines + 1 searches, because the first one finds the newline that ends the log. With
  // "a\nb\nc\n" and lines = 2 the hits are 5, 3 and 1, so the result is "b\nc\n". A log with fewer
  // lines ends in npos and is returned whole.
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n)
    at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

std::string CycleResult::LinesWith(const std::string& text, size_t lines) const {
  std::istringstream log(ReadFile(logPath));
  std::deque<std::string> found;
  for (std::string line; std::getline(log, line);) {
    if (line.find(text) == std::string::npos) continue;
    found.push_back(line);
    // Dropping the oldest match keeps the window at the last `lines` matches without holding the
    // rest.
    if (found.size() > lines) found.pop_front();
  }
  std::string out;
  for (const auto& line : found) out += line + "\n";
  return out;
}

AgentCycleRig::~AgentCycleRig() {
  // The gateway stops even when the databases are kept. A pid of 0 means it was never started or
  // has already ended.
  if (gatewayPid_ > 0) Kill(gatewayPid_);
  // TARKO_RIG_KEEP=1 leaves both databases for a look after a failure.
  if (platform::GetNonEmptyEnv("TARKO_RIG_KEEP")) return;
  try {
    // No default database is selected, so the statements below name the datacenter schema
    // themselves.
    DumpSession dc(datacenter_, "");
    for (const auto& name : tableNames_) {
      dc.Exec("DELETE FROM datacenter.dw_table_sync_list WHERE dw_table_sync_name = " +
              dc.Quote(name));
      dc.Exec("DELETE FROM datacenter.dw_table_warehouse_ddl WHERE dw_table_sync_name = " +
              dc.Quote(name));
    }
    // localDb_ is empty when Start() never ran or failed before choosing a name; then there is
    // nothing to drop.
    if (!localDb_.empty()) DumpSession(local_, "").Exec("DROP DATABASE IF EXISTS " + localDb_);
  } catch (const std::exception&) {
    // the servers are throwaway ones; nothing else depends on this clean-up
  }
}

std::string AgentCycleRig::Admin(std::vector<std::string> args) {
  // The four leading arguments put the subcommand at args[4], which the error text uses: {"init"}
  // becomes program, --config, path, admin, init.
  args.insert(args.begin(), {TARKO_DATACENTER_BIN, "--config", dcConfig_, "admin"});
  const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, args);
  if (r.exitCode != 0) throw std::runtime_error("admin " + args[4] + ": " + r.errors);
  return r.output;
}

AgentCycleRig::AdminResult AgentCycleRig::AdminCommand(const std::vector<std::string>& args) {
  std::vector<std::string> all = {TARKO_DATACENTER_BIN, "--config", dcConfig_, "admin"};
  all.insert(all.end(), args.begin(), args.end());
  const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, all);
  return {r.exitCode, r.output, r.errors};
}

void AgentCycleRig::StopGateway() {
  if (gatewayPid_ > 0) Kill(gatewayPid_);
  gatewayPid_ = 0;
}

void AgentCycleRig::Start(const std::vector<RigTable>& tables, const RigOptions& options) {
  options_ = options;
  local_ = ServerFromEnv("TARKO_TEST_LOCAL_PORT", "TARKO_TEST_LOCAL_HOST");
  datacenter_ = ServerFromEnv("TARKO_TEST_DC_PORT", "TARKO_TEST_DC_HOST");
  base_ = Env("TARKO_TEST_TMP", "/tmp") + "/agent-rig-" + RandomHex(8);
  std::filesystem::create_directories(base_ + "/etc");
  std::filesystem::create_directories(base_ + "/documents");
  std::filesystem::create_directories(base_ + "/appdata");
  code_ = "C" + std::to_string(std::random_device{}() % 900000000 + 100000000);
  localDb_ = "hosp_" + code_;
  secureKey_ = RandomHex(32);

  std::ofstream(base_ + "/datacenter.ini")
      << "[mysql]\nhost=" << datacenter_.host << "\nport=" << datacenter_.port
      << "\nadmin_user=" << datacenter_.user << "\nadmin_password=" << datacenter_.password
      << "\n[security]\nsecure_key=" << secureKey_
      << "\n[listen]\naddress=127.0.0.1\ncds_port=0\ndatasnap_port=0\n";
  dcConfig_ = base_ + "/datacenter.ini";
  Admin({"init"});
  const std::string added = Admin({"add-unit", code_});
  std::smatch m;
  if (!std::regex_search(added, m, std::regex(R"(: ([0-9a-f]{64}))")))
    throw std::runtime_error("no unit secret in: " + added);
  secret_ = m[1];
  int order = 0;
  for (const auto& t : tables) {
    const std::string ddl = base_ + "/" + t.name + ".sql";
    std::ofstream(ddl) << t.createStatement;
    std::vector<std::string> args = {"add-table", t.name,
                                     "--ddl",     ddl,
                                     "--mode",    std::to_string(t.mode),
                                     "--param1",  t.param1,
                                     "--order",   std::to_string(++order)};
    if (!t.param2.empty()) args.insert(args.end(), {"--param2", t.param2});
    if (!t.param3.empty()) args.insert(args.end(), {"--param3", t.param3});
    if (t.narrow > 0) args.insert(args.end(), {"--narrow", std::to_string(t.narrow)});
    Admin(args);
    tableNames_.push_back(t.name);
    tableList_ += (tableList_.empty() ? "" : ",") + t.name;
  }
  // The run summary also counts the warehouse copies of these two; most units have them.
  if (options.summaryTables) {
    DumpSession dc(datacenter_, warehouseDatabase());
    for (const char* t : {"patient", "ovst"})
      dc.Exec(std::string("CREATE TABLE IF NOT EXISTS ") + t + " (id INT NOT NULL PRIMARY KEY)");
  }
  StartGateway();
  CreateHospitalDatabase(tables);
  WriteAgentConfiguration();
}

void AgentCycleRig::StartGateway() {
  const std::string log = base_ + "/gateway.log";
  // `exec` replaces the shell, so the returned pid is the gateway's own and Kill() reaches it.
  // Paths travel as $0, $1 and $2 and need no quoting inside the script.
  gatewayPid_ = platform::StartProgram(
      "/bin/sh", {"sh", "-c", "exec \"$0\" --config \"$1\" serve >\"$2\" 2>&1",
                  TARKO_DATACENTER_BIN, dcConfig_, log});
  static const std::regex ports(R"(remote functions port (\d+))");
  // 400 waits of 25 ms give the gateway about ten seconds to print its port.
  for (int i = 0; i < 400; ++i) {
    const std::string out = ReadFile(log);
    std::smatch m;
    if (std::regex_search(out, m, ports)) {
      cdsPort_ = std::stoi(m[1]);
      return;
    }
    // Serves as the pause between polls and also notices an early exit, so a gateway that fails to
    // start is reported at once with its log.
    if (platform::WaitForProgram(gatewayPid_, std::chrono::milliseconds(25))) {
      // Cleared so that the destructor does not signal a pid that is no longer ours.
      gatewayPid_ = 0;
      throw std::runtime_error("the gateway ended: " + out);
    }
  }
  throw std::runtime_error("the gateway did not report its ports");
}

void AgentCycleRig::CreateHospitalDatabase(const std::vector<RigTable>& tables) {
  DumpSession server(local_, "");
  server.Exec("DROP DATABASE IF EXISTS " + localDb_);
  server.Exec("CREATE DATABASE " + localDb_ + " CHARACTER SET tis620");
  DumpSession db(local_, localDb_);
  db.Exec(
      "CREATE TABLE opdconfig (hospitalcode VARCHAR(10) NOT NULL PRIMARY KEY, announce "
      "VARCHAR(250) NULL) DEFAULT CHARSET=tis620");
  db.Exec(
      "CREATE TABLE sys_var (sys_name VARCHAR(100) NOT NULL PRIMARY KEY, sys_value "
      "VARCHAR(250) NULL) DEFAULT CHARSET=tis620");
  db.Exec(
      "CREATE TABLE hospcode (hospcode VARCHAR(10) NOT NULL PRIMARY KEY, hosptype "
      "VARCHAR(100) NULL, name VARCHAR(150) NULL) DEFAULT CHARSET=tis620");
  // The run summary counts these four hospital tables.
  for (const char* t : {"patient", "ovst", "ipt", "person"})
    db.Exec(std::string("CREATE TABLE ") + t + " (id INT NOT NULL PRIMARY KEY)");
  db.Exec("INSERT INTO opdconfig VALUES (" + db.Quote(code_) + ", NULL)");
  // A hospital (its type starts with the hospital prefix), so no announcement is copied.
  db.Exec("INSERT INTO hospcode VALUES (" + db.Quote(code_) + ", '\xc3\xbe.', 'convergence')");
  db.Exec("INSERT INTO sys_var VALUES ('PCU_DW_EMR_URL', '127.0.0.1'), ('PCU_DW_EMR_PORT', '" +
          std::to_string(cdsPort_) + "'), ('PCU_DW_EMR_TARKO_XE', 'N')");
  for (const auto& t : tables)
    if (t.atHospital) db.Exec(t.createStatement);
}

void AgentCycleRig::WriteAgentConfiguration() {
  // The INI holds no port; RunCycle() passes it as MYSQL_PORT. The secure key is the one written
  // to the datacenter's config, here enciphered.
  std::ofstream(base_ + "/etc/WardexStation.INI")
      << "[SECURITY]\nDB_SERVER=" << local_.host << "\nDB_NAME=" << localDb_
      << "\nUSERNAME=" << local_.user
      << "\nPASSWORD=" << shell::EncryptConfigPassword(local_.password)
      << "\nUNIT_SECRET=" << shell::EncryptConfigPassword(secret_)
      << "\nDATACENTER_SECURE_KEY=" << shell::EncryptConfigPassword(secureKey_) << "\n";
}

int AgentCycleRig::StartCycle(const std::string& logPath,
                              const std::vector<std::string>& extraArgs) {
  std::string script =
      "TARKO_WINDOWS_DIR=\"$1/etc\" TARKO_DOCUMENTS_DIR=\"$1/documents\" "
      "TARKO_COMMON_APPDATA_DIR=\"$1/appdata\" TARKO_RUNTIME_DIR=\"$1/run\" exec \"$0\" --once "
      "\"TABLELIST=$2\" "
      "\"MYSQL_PORT=$3\"";
  if (options_.multipleAgent) script += " MULTIPLE_AGENT=Y";
  std::vector<std::string> args = {
      "sh",
      "-c",
      "",
      TARKO_AGENTD_BIN,
      base_,
      tableList_,
      std::to_string(options_.localPortOption ? options_.localPortOption : local_.port),
      logPath};
  // Extra options are positional parameters of the script, so no quoting can change it.
  for (size_t i = 0; i < extraArgs.size(); ++i) {
    script += " \"${" + std::to_string(i + 5) + "}\"";
    args.push_back(extraArgs[i]);
  }
  script += " >\"$4\" 2>&1";
  args[2] = script;
  return platform::StartProgram("/bin/sh", args);
}

CycleResult AgentCycleRig::RunCycle(const std::string& label, std::chrono::seconds limit,
                                    const std::vector<std::string>& extraArgs) {
  CycleResult result;
  result.logPath = base_ + "/agent-" + label + ".log";
  const auto started = std::chrono::steady_clock::now();
  const int pid = StartCycle(result.logPath, extraArgs);
  const auto ended = platform::WaitForProgram(pid, limit);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (ended) {
    result.exitCode = *ended;
  } else {
    Kill(pid);
  }
  return result;
}

}  // namespace tarko::sync::testing
