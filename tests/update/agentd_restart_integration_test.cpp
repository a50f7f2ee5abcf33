// The whole self-update of a running tarko-agentd: a copy of the agent stamped with a newer
// version is published with `admin publish-release`; the running agent downloads it from the
// gateway, verifies it, puts it in place of its own executable and restarts, and the restarted
// process is the new version (its --version, and the version it reports at the datacenter).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "shell/config/config_cipher.h"
#include "sync/agent_cycle_fixture.h"

namespace tarko::update {
namespace {

namespace fs = std::filesystem;
using sync::testing::CycleDatacenter;
using sync::testing::LocalHospital;

// Runs the update end to end with real child processes. SetUp builds a private folder tree, a
// settings file and a copy of the agent. The test then stamps and publishes a second copy, starts
// the first one through a shell and follows what happens. It watches the agent only from outside,
// through its exit code, diagnostic log, --version output and status row at the datacenter. The
// process id found in the log is kept in pid_, which TearDown needs to stop the restarted agent.
constexpr char kVersionMarker[] = "TARKO-FILE-VERSION:";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of `program` whose version record says `version`.
void StampCopy(const std::string& program, const std::string& copy, const std::string& version) {
  std::string bytes = ReadFile(program);
  const size_t at = bytes.find(kVersionMarker);
  ASSERT_NE(at, std::string::npos);
  // Only the first match is patched, so a second record could leave the copy still reporting the
  // old version.
  ASSERT_EQ(bytes.find(kVersionMarker, at + 1), std::string::npos) << "one version record";
  // sizeof counts the literal's closing NUL, so one is taken off to land on the first character of
  // the version.
  const size_t start = at + sizeof kVersionMarker - 1;
  const size_t end = bytes.find('\0', start);
  ASSERT_LE(version.size(), end - start);
  bytes.replace(start, end - start, version + std::string(end - start - version.size(), '\0'));
  std::ofstream(copy, std::ios::binary) << bytes;
  // A file written through a stream gets no execute permission, and the copy has to be run.
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
}

std::string VersionOutput(const std::string& program) {
  return platform::RunProgram(program, {program, "--version"}).output;
}

class AgentdRestartIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    // The initializer runs once per process and before CycleDatacenter::Get(), so the releases
    // folder is already in the environment when the gateway is obtained.
    static const std::string releases = [] {
      const std::string folder = platform::GetEnv("TARKO_TEST_TMP").value_or("/tmp") +
                                 "/agentd-releases-" + std::to_string(std::random_device{}());
      platform::SetEnv("TARKO_DC_RELEASES_FOLDER", folder);
      return folder;
    }();
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    dc_->ResetAllowRow("0");
    hospital_ = std::make_unique<LocalHospital>(dc_->code(), dc_->cdsPort());
    dir_ = dc_->tmp() + "-restart-" + std::to_string(std::random_device{}());
    for (const char* sub : {"/windows", "/documents", "/bin", "/run"})
      fs::create_directories(dir_ + sub);
    const dataaccess::ConnectionSettings local = hospital_->Settings();
    std::ofstream(dir_ + "/windows/WardexStation.INI")
        << "[SECURITY]\nDB_SERVER=" << local.host << "\nDB_NAME=" << local.database
        << "\nUSERNAME=" << local.user
        << "\nPASSWORD=" << shell::EncryptConfigPassword(local.password)
        << "\nDATACENTER_SECURE_KEY=" << shell::EncryptConfigPassword(sync::testing::kSecureKey)
        << "\nUNIT_SECRET=" << shell::EncryptConfigPassword(dc_->secret()) << "\n";
    // Version and status rows are looked up by executable name, so a random one keeps this run's
    // rows apart from those of other runs.
    exeName_ = "agentd" + std::to_string(std::random_device{}() % 100000000);
    exe_ = dir_ + "/bin/" + exeName_;
    // The agent replaces its own executable, so it runs from a copy and the built program stays as
    // it was.
    fs::copy_file(TARKO_AGENTD_BIN, exe_);
  }

  // pid_ is 0 until the test has read it from the log, and signalling process 0 would reach the
  // test's own process group, hence the check. dc_ is still null when SetUp left before obtaining
  // the datacenter.
  void TearDown() override {
    if (pid_ > 0) {
      platform::RunProgram("/bin/kill", {"kill", "-TERM", std::to_string(pid_)});
      platform::WaitForProcessEnd(pid_, std::chrono::seconds(30));
    }
    if (dc_ != nullptr)
      dc_->Exec(
          "DELETE FROM tarko_office.tarko_application_version WHERE "
          "tarko_application_exe_name = '" +
          exeName_ + "'");
  }

  // Puts the program name and the gateway's config file in front of the given arguments. A failing
  // command is recorded but does not stop the test, and its output is still returned.
  std::string Admin(std::vector<std::string> args) {
    args.insert(args.begin(), {TARKO_DATACENTER_BIN, "--config", dc_->tmp() + ".ini"});
    const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, args);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.output;
  }

  std::string ReportedVersion() {
    return dc_->Value(
        "SELECT current_version FROM tarko_office.tarko_application_status WHERE hospcode = '" +
        dc_->code() + "' AND tarko_application_exe_name = '" + exeName_ + "'");
  }

  // Read afresh on each call because the agent keeps writing. A log that does not exist yet reads
  // as empty text, so polling can begin early.
  std::string DiagnosticLog() const {
    return ReadFile(dir_ + "/documents/Tarko/" + exeName_ + "/diagnostic.log");
  }

  CycleDatacenter* dc_ = nullptr;
  std::unique_ptr<LocalHospital> hospital_;
  std::string dir_;
  std::string exeName_;
  std::string exe_;
  int pid_ = 0;  // the restarted agent
};

TEST_F(AgentdRestartIntegration, ARunningAgentInstallsAPublishedReleaseAndRestartsAsIt) {
  const std::string current = VersionOutput(exe_);
  ASSERT_NE(current.find("1.0.0.1"), std::string::npos) << current;
  const std::string release = dir_ + "/release-1.0.0.2";
  StampCopy(exe_, release, "1.0.0.2");
  // A fatal assertion inside StampCopy only returns from that helper. This check is what stops the
  // test if the copy is unusable.
  ASSERT_NE(VersionOutput(release).find("1.0.0.2"), std::string::npos);

  const std::string key = dir_ + "/release.key";
  Admin({"admin", "release-keygen", key});
  // The mask leaves just the group and other bits, so the secret key file must grant nothing
  // beyond its owner.
  EXPECT_EQ(fs::status(key).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  Admin({"admin", "publish-release", release, "--version", "1.0.0.2", "--key-file", key, "--exe",
         exeName_, "--url-base", "http://127.0.0.1:" + std::to_string(dc_->cdsPort())});

  // The agent as an operator runs it, with the release public key as its setting.
  const std::string publicKey = ReadFile(key + ".pub").substr(0, 64);
  // exec replaces the shell with the agent, so the id and exit code seen below are the agent's own
  // and not the shell's.
  const std::string command = "TARKO_WINDOWS_DIR='" + dir_ + "/windows' TARKO_DOCUMENTS_DIR='" +
                              dir_ + "/documents' TARKO_RUNTIME_DIR='" + dir_ + "/run' exec '" +
                              exe_ + "' RELEASE_PUBLIC_KEY=" + publicKey +
                              " MYSQL_PORT=" + std::to_string(hospital_->Settings().port) + " >'" +
                              dir_ + "/out.txt' 2>'" + dir_ + "/err.txt'";
  const int first = platform::StartProgram("/bin/sh", {"sh", "-c", command});

  // The first process ends by itself once it has started the new version.
  const std::optional<int> exit = platform::WaitForProgram(first, std::chrono::seconds(120));
  // An empty result means the 120 seconds ran out with the first process still running.
  ASSERT_TRUE(exit.has_value()) << "the agent did not hand over\n" << DiagnosticLog();
  EXPECT_EQ(*exit, 0);
  const std::string log = DiagnosticLog();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Restarted as process (\d+))"))) << log;
  // Stored before the remaining checks, so TearDown stops the restarted agent even when one of
  // them fails.
  pid_ = std::stoi(m[1]);
  EXPECT_NE(log.find("Release signature verified"), std::string::npos) << log;

  EXPECT_NE(VersionOutput(exe_).find("1.0.0.2"), std::string::npos);
  EXPECT_NE(VersionOutput(exe_ + ".old").find("1.0.0.1"), std::string::npos);
  // The restarted process reports the new version at the datacenter.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // The loop ends on success or after 90 seconds. The version is queried once more below, so a
  // timeout shows up there as a failure together with the logs.
  while (ReportedVersion() != "1.0.0.2" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReportedVersion(), "1.0.0.2") << DiagnosticLog() << ReadFile(dir_ + "/err.txt");
  // Reporting once is not enough: the new process must still be running afterwards.
  EXPECT_TRUE(platform::ProcessExists(pid_));
  // It found its own version current and installs nothing more.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (DiagnosticLog().find("No newer version found") == std::string::npos &&
         std::chrono::steady_clock::now() < settled)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(DiagnosticLog().find("No newer version found"), std::string::npos);
}

}  // namespace
}  // namespace tarko::update
