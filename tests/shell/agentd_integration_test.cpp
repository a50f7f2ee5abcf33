// tarko-agentd as a process: its exit codes, its stop on SIGTERM and its diagnostic log, against
// the real gateway and the two MariaDB servers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "dataaccess/remote/fault_proxy.h"
#include "platform/process.h"
#include "shell/config/config_cipher.h"
#include "sync/agent_cycle_fixture.h"

namespace tarko::shell {
namespace {

using sync::testing::CycleDatacenter;
using sync::testing::LocalHospital;

// A file that does not exist reads as an empty string, so a test can poll the daemon's output
// before the shell has created it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// For the shell; the text itself must not contain a single quote.
std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

class AgentdIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    dc_->ResetAllowRow("0");
    hospital_ = std::make_unique<LocalHospital>(dc_->code(), dc_->cdsPort());
    // The random suffix keeps the folders of different tests and runs apart, so an old log cannot
    // satisfy a check.
    dir_ = dc_->tmp() + "-agentd-" + std::to_string(std::random_device{}());
    std::filesystem::create_directories(dir_ + "/windows");
    std::filesystem::create_directories(dir_ + "/documents");
    WriteConfiguration(true);
    localPort_ = std::to_string(hospital_->Settings().port);
  }

  // The unit's INI file; without the unit secret the gateway refuses every call.
  void WriteConfiguration(bool withSecret) {
    const dataaccess::ConnectionSettings local = hospital_->Settings();
    password_ = local.password;
    // Opening the file empties it, so a test can call this again to add or drop the unit secret.
    // The stream closes when the method returns, before a daemon is started that reads the file.
    std::ofstream ini(dir_ + "/windows/WardexStation.INI");
    ini << "[SECURITY]\nDB_SERVER=" << local.host << "\nDB_NAME=" << local.database
        << "\nUSERNAME=" << local.user << "\nPASSWORD=" << EncryptConfigPassword(local.password)
        << "\nDATACENTER_SECURE_KEY=" << EncryptConfigPassword(sync::testing::kSecureKey) << "\n";
    if (withSecret) ini << "UNIT_SECRET=" << EncryptConfigPassword(dc_->secret()) << "\n";
  }

  // The shell command that runs the daemon with this test's folders and options.
  std::string Command(const std::string& args, const std::string& port) const {
    // exec replaces the shell with the daemon, so the process id of the started shell becomes the
    // daemon's own and a signal sent to it arrives there. Each run empties out.txt and err.txt, so
    // Out() and Err() show the latest run.
    return "TARKO_WINDOWS_DIR=" + Quoted(dir_ + "/windows") +
           " TARKO_DOCUMENTS_DIR=" + Quoted(dir_ + "/documents") + " exec " TARKO_AGENTD_BIN " " +
           args + " MULTIPLE_AGENT=Y MYSQL_PORT=" + port + " >" + Quoted(dir_ + "/out.txt") +
           " 2>" + Quoted(dir_ + "/err.txt");
  }

  // The shared test datacenter lists other tests' tables, which this hospital does not hold (each
  // would be a table not synchronized, exit 8): the forced list keeps the cycle to none of them.
  int RunOnce(const std::string& port = {}) {
    const platform::ProgramResult r = platform::RunProgram(
        "/bin/sh",
        {"sh", "-c",
         Command("--once TABLELIST=agentd_no_such_table", port.empty() ? localPort_ : port)});
    return r.exitCode;
  }

  std::string Out() const { return ReadFile(dir_ + "/out.txt"); }
  std::string Err() const { return ReadFile(dir_ + "/err.txt"); }
  // The daemon finds this place through TARKO_DOCUMENTS_DIR, set in Command().
  std::string DiagnosticLog() const {
    return ReadFile(dir_ + "/documents/Tarko/tarko-agentd/diagnostic.log");
  }

  CycleDatacenter* dc_ = nullptr;
  std::unique_ptr<LocalHospital> hospital_;
  std::string dir_;
  std::string localPort_;
  // The plain password of the local database, kept so that the tests can search the output for it.
  std::string password_;
};

TEST_F(AgentdIntegration, OnceCompletesACycleAndLogsNoSecret) {
  ASSERT_EQ(RunOnce(), 0) << Err();
  EXPECT_EQ(Err(), "");
  EXPECT_NE(Out().find(" I Hospital code : " + dc_->code() + " has no other agent running"),
            std::string::npos)
      << Out();
  // Exit code 0 is not taken as proof by itself: the unit's row in the datacenter must show that
  // the cycle reached it.
  EXPECT_EQ(dc_->Value("SELECT etl_version FROM datacenter.online_etl WHERE hospcode = '" +
                       dc_->code() + "'"),
            "ETL-2010-03-23");

  const std::string log = DiagnosticLog();
  // The log must be shown to have content from the cycle first; an empty log would pass the search
  // for secrets below.
  EXPECT_NE(log.find("Enter PrepareDatacenterSession"), std::string::npos) << log;
  EXPECT_NE(log.find("Leave WriteETLEndTime"), std::string::npos) << log;
  std::vector<std::string> secrets = {dc_->secret(), sync::testing::kSecureKey};
  // The test servers' password may equal the user name, which the status lines show.
  if (password_ != hospital_->Settings().user) secrets.push_back(password_);
  const std::vector<std::string> texts = {log, Out(), Err()};
  for (const std::string& secret : secrets)
    for (const std::string& text : texts)
      EXPECT_EQ(text.find(secret), std::string::npos) << "a secret was written";
}

// The datacenter's port is kept in the local database, in sys_var. A wrong or missing port
// therefore gives exit code 4, while an unreachable local database gives 5 before the port can be
// read.
TEST_F(AgentdIntegration, OnceExitCodesForUnreachableServers) {
  const std::string db = "`" + hospital_->database() + "`";
  // Nothing listens on port 1 of the loopback address.
  hospital_->Exec("UPDATE " + db +
                  ".sys_var SET sys_value = '1' WHERE sys_name = 'PCU_DW_EMR_PORT'");
  EXPECT_EQ(RunOnce(), 4) << Err();
  EXPECT_NE(Err().find("Datacenter unreachable"), std::string::npos) << Err();
  hospital_->Exec("DELETE FROM " + db + ".sys_var WHERE sys_name = 'PCU_DW_EMR_PORT'");
  EXPECT_EQ(RunOnce(), 4) << Err();  // no port configured at all
  // This port is the local MySQL server's. The datacenter port is still missing from the step
  // before, yet the local failure is the one reported.
  EXPECT_EQ(RunOnce("1"), 5) << Err();
  EXPECT_NE(Err().find("Local database unreachable"), std::string::npos) << Err();
}

TEST_F(AgentdIntegration, OnceExitCodesSayWhyTheCycleDidNotComplete) {
  // `arrange` spoils one thing after the common reset, and an empty localPort means the real local
  // server.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string localPort;
    int code;
    const char* reason;
  };
  const std::string code = dc_->code();
  const std::string db = "`" + hospital_->database() + "`";
  const std::vector<Case> cases = {
      {"refused access",
       [&] {
         dc_->Exec("DELETE FROM datacenter.dw_hospcode_allow WHERE hospcode = '" + code + "'");
       },
       {},
       3,
       "Access refused by the datacenter"},
      {"agent lock held elsewhere",
       [&] {
         // Another computer's name with activity 10 seconds ago makes the lock look alive, so this
         // agent has to leave it alone and exit with 6.
         dc_->Exec(
             "UPDATE datacenter.dw_hospcode_allow SET etl_computer_name = 'OTHER-PC', "
             "last_etl_active = NOW() - INTERVAL 10 SECOND WHERE hospcode = '" +
             code + "'");
       },
       {},
       6,
       "Agent lock held elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes before arrange(), which would otherwise be undone. It also keeps the row
    // deleted by the first case from deciding the second.
    dc_->ResetAllowRow("0");
    hospital_->Exec("UPDATE " + db + ".sys_var SET sys_value = '" + std::to_string(dc_->cdsPort()) +
                    "' WHERE sys_name = 'PCU_DW_EMR_PORT'");
    c.arrange();
    EXPECT_EQ(RunOnce(c.localPort), c.code) << Err();
    EXPECT_NE(Err().find(c.reason), std::string::npos) << Err();
  }
}

TEST_F(AgentdIntegration, SigtermMidCycleStopsPromptlyAndTheNextStartResumes) {
  // Without its secret the unit is refused: the cycle ends at the first refusal, and the agent
  // waits to try again.
  WriteConfiguration(false);
  const int pid = platform::StartProgram("/bin/sh", {"sh", "-c", Command("", localPort_)});
  const std::string inCycle = "The datacenter refused unit " + dc_->code() + " : HTTP 401: ";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Out().find(inCycle) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_NE(Out().find(inCycle), std::string::npos) << Out() << Err();
  platform::RunProgram("/bin/kill", {"kill", "-TERM", std::to_string(pid)});
  const std::optional<int> exit = platform::WaitForProgram(pid, std::chrono::seconds(20));
  ASSERT_TRUE(exit.has_value()) << "tarko-agentd did not stop";
  EXPECT_EQ(*exit, 0) << Err();
  // Nothing was claimed or written for the unit.
  EXPECT_EQ(dc_->Value("SELECT COUNT(*) FROM datacenter.online_etl WHERE hospcode = '" +
                       dc_->code() + "'"),
            "0");
  // The diagnostic log of the run holds no secret.
  const std::string log = DiagnosticLog();
  EXPECT_NE(log.find("Enter PrepareDatacenterSession"), std::string::npos) << log;
  EXPECT_EQ(log.find(sync::testing::kSecureKey), std::string::npos);
  if (password_ != hospital_->Settings().user) {
    EXPECT_EQ(log.find(password_), std::string::npos);
  }

  WriteConfiguration(true);
  EXPECT_EQ(RunOnce(), 0) << Err();
}

TEST_F(AgentdIntegration, StopWhileAnAnswerStallsEndsCleanly) {
  // Every answer of the gateway stalls far longer than the stop may take.
  testkit::FaultProxy proxy("127.0.0.1", dc_->cdsPort());
  proxy.SetDefault(testkit::FaultProxy::Forward(15000));
  const int port = proxy.Start();
  hospital_->Exec("UPDATE `" + hospital_->database() + "`.sys_var SET sys_value = '" +
                  std::to_string(port) + "' WHERE sys_name = 'PCU_DW_EMR_PORT'");
  const int pid = platform::StartProgram("/bin/sh", {"sh", "-c", Command("--once", localPort_)});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (proxy.Requests().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_FALSE(proxy.Requests().empty()) << Out() << Err();
  platform::RunProgram("/bin/kill", {"kill", "-TERM", std::to_string(pid)});
  const std::optional<int> exit = platform::WaitForProgram(pid, std::chrono::seconds(10));
  ASSERT_TRUE(exit.has_value()) << "tarko-agentd waited for the stalled answer";
  EXPECT_EQ(*exit, 7) << Err();
  EXPECT_NE(Err().find("Stopped before the cycle finished"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("future_error"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("did not stop in time"), std::string::npos) << Err();
}

}  // namespace
}  // namespace tarko::shell
