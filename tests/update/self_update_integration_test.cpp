// The self-update against the real gateway: releases published with `admin publish-release`,
// downloaded from the gateway's releases folder, checked and installed, and every way a download
// can be wrong refused with the reason in the diagnostic log and nothing installed.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "common/temp_folder.h"
#include "dataaccess/remote/fault_proxy.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "sync/agent_cycle_fixture.h"
#include "update/release_signature.h"
#include "update/wardex_new_version_auto_update_thread.h"

namespace tarko::update {
namespace {

namespace fs = std::filesystem;
using sync::testing::CycleDatacenter;

// Drives the updater in this process against a running gateway, with a small shell script in the
// role of the installed agent. A test normally publishes a release, alters its database row, its
// file or the settings, and calls Check for one pass. It then judges the result from the
// diagnostic log, the files beside the executable and the exit codes collected in ended_. Each
// test has its own temporary folder, key pair and random executable name, while the gateway and
// its releases folder are shared. Log texts are matched literally, so rewording a message in the
// updater breaks these tests.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates missing parent folders first and replaces earlier content, so it serves both for new
// files and for tampering with published ones.
void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A stand-in agent executable: answers --version with its version.
std::string Agent(const std::string& version) {
  return "#!/bin/sh\n[ \"$1\" = --version ] && echo " + version + "\nexit 0\n";
}

// The search resumes one character after each match begins, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SelfUpdateIntegration : public ::testing::Test {
 protected:
  // Lives as long as the process, unlike the fixture, which is built anew for each test. An empty
  // value means that no folder has been chosen yet.
  static std::string& ReleasesFolder() {
    static std::string folder;
    return folder;
  }

  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    if (ReleasesFolder().empty()) {
      // The gateway and the admin commands read the folder from the environment.
      ReleasesFolder() = platform::GetEnv("TARKO_TEST_TMP").value_or("/tmp") + "/releases-" +
                         std::to_string(std::random_device{}());
      platform::SetEnv("TARKO_DC_RELEASES_FOLDER", ReleasesFolder());
    }
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    // Points the updater's documents at this test's own folder, so a download kept by one test is
    // not found by the next.
    platform::SetEnv("TARKO_DOCUMENTS_DIR", dir_ / "documents");
    diag::DiagnosticLogSettings log;
    log.processName = "self_update_test";
    log.folder = dir_ / "log";
    fs::create_directories(log.folder);
    diag::Enable(log);

    Admin({"admin", "release-keygen", keyFile_});
    // The first 64 characters of the .pub file are the key; anything after them, such as a line
    // end, is cut off.
    publicKey_ = ReadFile(keyFile_ + ".pub").substr(0, 64);
    exeName_ = "agent" + std::to_string(std::random_device{}() % 100000000);
    exe_ = dir_ / ("bin/" + exeName_);
    WriteFile(exe_, Agent("1.0.0.1"));
    fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add);

    // The updater asks the datacenter through this client, so it carries the unit's code and
    // secret as well as the gateway's address.
    workerbase::BaseRemoteSettings s;
    s.datacenter.host = "127.0.0.1";
    s.datacenter.port = std::to_string(dc_->cdsPort());
    s.datacenter.credentials = {dc_->code(), dc_->secret(), sync::testing::kSecureKey};
    client_.Configure(s);
  }

  void TearDown() override {
    // Restarted stand-ins end at once; they must not outlive the folder they run from.
    const std::string log = Log();
    const std::regex restarted(R"(Restarted as process (\d+))");
    for (std::sregex_iterator it(log.begin(), log.end(), restarted), end; it != end; ++it)
      platform::WaitForProcessEnd(std::stoi((*it)[1]), std::chrono::seconds(10));
    diag::DiagnosticLogSettings none;  // the folder goes away with the test
    none.processName = "self_update_test";
    diag::Enable(none);
  }

  // The exit code is checked without ending the test, so a failed publish also shows up in
  // whatever the caller checks next. Commands expected to fail must not go through here.
  std::string Admin(std::vector<std::string> args) {
    args.insert(args.begin(), {TARKO_DATACENTER_BIN, "--config", dc_->tmp() + ".ini"});
    const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, args);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.output;
  }

  // Publishes `body` as release `version` of this test's executable.
  void Publish(const std::string& version, const std::string& body, const std::string& ext = "bin",
               int port = 0) {
    const std::string file = dir_ / ("new-" + version + "." + ext);
    WriteFile(file, body);
    // Port 0 selects the gateway's own port. Any other value only changes the address written into
    // the release, which lets a test put a proxy in the download's way.
    Admin({"admin", "publish-release", file, "--version", version, "--key-file", keyFile_, "--exe",
           exeName_, "--ext", ext, "--url-base",
           "http://127.0.0.1:" + std::to_string(port == 0 ? dc_->cdsPort() : port)});
  }

  // The text goes into the SELECT as it stands, so an expression such as
  // LENGTH(download_signature) or COUNT(*) works as well as a column name.
  std::string Row(const std::string& column) {
    return dc_->Value("SELECT " + column +
                      " FROM tarko_office.tarko_application_version WHERE "
                      "tarko_application_exe_name = '" +
                      exeName_ + "'");
  }
  // Changes the row behind the publish command's back, to reach states that the command itself
  // would not produce. Publishing again writes a fresh row, so a change has to be repeated after
  // each Publish.
  void SetRow(const std::string& assignment) {
    dc_->Exec("UPDATE tarko_office.tarko_application_version SET " + assignment +
              " WHERE tarko_application_exe_name = '" + exeName_ + "'");
  }
  // Must follow the naming of the publish command, executable-version.extension, because tests
  // overwrite the file at this path to tamper with it.
  std::string PublishedFile(const std::string& version, const std::string& ext = "bin") {
    return ReleasesFolder() + "/" + exeName_ + "-" + version + "." + ext;
  }

  // Builds a new object on each call, so a test can change its copy without affecting later
  // passes.
  AutoUpdateSettings Settings() {
    AutoUpdateSettings s;
    s.client = &client_;
    s.releasePublicKey = publicKey_;
    s.executablePath = exe_;
    s.currentVersion = "1.0.0.1";
    s.restartArguments = {"MULTIPLE_AGENT=Y"};
    // Records the exit code instead of ending the process, which would take the test program with
    // it. It captures the fixture, so the settings must not be used after the test has ended.
    s.endProcess = [this](int code) { ended_.push_back(code); };
    s.downloadRetryPauseMs = 0;
    s.supportFiles = {};
    return s;
  }

  // One check as the thread's pass runs it.
  void Check(const AutoUpdateSettings& settings) {
    // Start() is not called, so the pass runs on the test's own thread and is finished when Check
    // returns.
    TWardexNewVersionAutoUpdateThread updater(settings);
    try {
      updater.CheckForNewVersion();
    } catch (const std::exception& e) {
      // The exception goes into the log, where the tests look for the reason of a refusal.
      diag::LogError(e.what());
    }
    // Without the flush, Log() could read the file before the last messages have reached it.
    diag::Flush();
  }

  std::string Log() const { return ReadFile(dir_ / "log/diagnostic.log"); }
  std::string DataFolder() const { return dir_ / "documents/Tarko/self_update_integration_test"; }

  // Call this only after a pass: directory_iterator throws if the data folder does not exist.
  // Besides the untouched executable, it demands that no .old, .new or .newversion. file is left
  // behind and that the agent was not told to end.
  void ExpectNothingInstalled() {
    EXPECT_EQ(ReadFile(exe_), Agent("1.0.0.1"));
    EXPECT_FALSE(fs::exists(exe_ + ".old"));
    EXPECT_FALSE(fs::exists(exe_ + ".new"));
    EXPECT_TRUE(ended_.empty());
    for (const auto& entry : fs::directory_iterator(DataFolder()))
      EXPECT_EQ(entry.path().filename().string().find(".newversion."), std::string::npos)
          << entry.path();
  }

  // Declared first because keyFile_ is initialized from it; members are also destroyed in reverse
  // order, so the folder outlives the others.
  test::TempFolder dir_;
  CycleDatacenter* dc_ = nullptr;
  std::string keyFile_ = dir_ / "release.key";
  std::string publicKey_;
  std::string exeName_;
  std::string exe_;
  workerbase::BaseRemoteClient client_;
  // One entry for each request to end the process, so an empty list means the agent would have
  // kept running.
  std::vector<int> ended_;
};

TEST_F(SelfUpdateIntegration, InstallsANewerSignedReleaseAndRestartsIt) {
  Publish("1.0.0.2", Agent("1.0.0.2"));
  EXPECT_EQ(Row("download_md5"), Row("UPPER(download_md5)"));
  EXPECT_EQ(Row("LENGTH(download_signature)"), "128");
  Check(Settings());

  const std::string log = Log();
  EXPECT_NE(log.find("New version : 1.0.0.2"), std::string::npos) << log;
  EXPECT_NE(log.find("Download file seem to be ok"), std::string::npos) << log;
  EXPECT_NE(log.find("Release signature verified"), std::string::npos) << log;
  EXPECT_NE(log.find("Restarted as process"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(exe_), Agent("1.0.0.2"));
  EXPECT_EQ(ReadFile(exe_ + ".old"), Agent("1.0.0.1"));
  EXPECT_EQ(ended_, std::vector<int>{0});
  {
    MutexLock lock(GlobalVersionLock);
    EXPECT_EQ(GlobalApplicationVersion, "1.0.0.1");
  }
  // The running version is reported for the unit the client speaks for.
  EXPECT_EQ(dc_->Value("SELECT current_version FROM tarko_office.tarko_application_status WHERE "
                       "hospcode = '" +
                       dc_->code() + "' AND tarko_application_exe_name = '" + exeName_ + "'"),
            "1.0.0.1");

  // A second installation replaces the earlier ".old".
  ended_.clear();
  Publish("1.0.0.3", Agent("1.0.0.3"));
  AutoUpdateSettings again = Settings();
  again.currentVersion = "1.0.0.2";
  Check(again);
  EXPECT_EQ(ReadFile(exe_), Agent("1.0.0.3"));
  EXPECT_EQ(ReadFile(exe_ + ".old"), Agent("1.0.0.2"));
}

TEST_F(SelfUpdateIntegration, AZipReleaseIsExtractedAndItsExecutableInstalled) {
  const std::string archive = dir_ / "release.zip";
  const std::string body = Agent("1.0.0.2");
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The entry must carry the executable's name to be picked for installation. body is not copied
  // by libzip and has to live until zip_close.
  zip_file_add(z, exeName_.c_str(), zip_source_buffer(z, body.data(), body.size(), 0), 0);
  zip_close(z);
  Publish("1.0.0.2", ReadFile(archive), "zip");
  Check(Settings());
  EXPECT_EQ(ReadFile(exe_), body) << Log();
  EXPECT_EQ(ended_, std::vector<int>{0});
}

TEST_F(SelfUpdateIntegration, AnEqualOrOlderReleaseIsLeftAlone) {
  // The last case is older despite its large later parts, since the first part decides: 0 is less
  // than 1.
  for (const char* version : {"1.0.0.1", "1.0.0.0", "0.9.99.9999"}) {
    SCOPED_TRACE(version);
    Publish(version, Agent(version));
    Check(Settings());
    EXPECT_NE(Log().find(std::string("New version : ") + version), std::string::npos);
    ExpectNothingInstalled();
  }
  // The log is not cleared between the rounds, so three lines mean one for each version.
  EXPECT_EQ(Count(Log(), "No newer version found"), 3u);
  EXPECT_EQ(Count(Log(), "Start download"), 0u);
}

TEST_F(SelfUpdateIntegration, AMatchingDownloadIsKeptAndALowerCaseMd5StillMatches) {
  Publish("1.0.0.2", Agent("1.0.0.2"));
  // Update type 2 installs nothing: the verified download stays in the data folder.
  SetRow("download_md5 = LOWER(download_md5), update_type_id = 2");
  Check(Settings());
  // The second pass finds the file left by the first. The counts below show this: one download,
  // one checksum match, and two passes that installed nothing.
  Check(Settings());
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Indy Start download file"), 1u) << log;
  EXPECT_EQ(Count(log, "Exist file checksum match no download"), 1u) << log;
  EXPECT_EQ(Count(log, "Update type 2 : nothing installed"), 2u) << log;
  EXPECT_TRUE(fs::exists(DataFolder() + "/" + exeName_ + ".newversion.1.0.0.2.bin"));
  EXPECT_EQ(ReadFile(exe_), Agent("1.0.0.1"));
}

TEST_F(SelfUpdateIntegration, AWrongDownloadInstallsNothingAndTheLogSaysWhy) {
  // Declared before the table because the last case captures it by reference and starts it only
  // when its turn comes.
  testkit::FaultProxy cutter("127.0.0.1", dc_->cdsPort());
  struct Case {
    const char* name;
    // Runs after the release is published and before the pass, and may change the settings, the
    // row or the published file.
    std::function<void(AutoUpdateSettings&)> arrange;
    std::vector<const char*> logged;
  };
  const std::vector<Case> cases = {
      {"no key configured",
       [](AutoUpdateSettings& s) { s.releasePublicKey.clear(); },
       {"No release public key configured (RELEASE_PUBLIC_KEY) : version 1.0.0.2 is not "
        "installed"}},
      {"wrong key",
       [](AutoUpdateSettings& s) { s.releasePublicKey = NewReleaseKeyPair().publicKeyHex; },
       {"Release signature does not verify against the release public key : not installed"}},
      {"bad signature",
       [this](AutoUpdateSettings&) {
         std::string sig = Row("download_signature");
         // The replacement is a different but valid hex digit, so the signature stays well formed
         // and fails only when it is verified.
         sig[0] = sig[0] == 'a' ? 'b' : 'a';
         SetRow("download_signature = '" + sig + "'");
       },
       {"Release signature does not verify against the release public key : not installed"}},
      {"no signature",
       [this](AutoUpdateSettings&) { SetRow("download_signature = NULL"); },
       {"Release signature missing or malformed : not installed"}},
      {"tampered download, checksum row changed to match",
       [this](AutoUpdateSettings&) {
         WriteFile(PublishedFile("1.0.0.2"), Agent("6.6.6.6"));
         // The checksum now matches the altered file, so the signature alone has to stop it. The
         // script contains no single quote or backslash and can stand in the SQL text unchanged.
         SetRow("download_md5 = MD5('" + Agent("6.6.6.6") + "')");
       },
       {"Download file seem to be ok",
        "Release signature does not verify against the release public key : not installed"}},
      {"tampered download",
       [this](AutoUpdateSettings&) { WriteFile(PublishedFile("1.0.0.2"), Agent("6.6.6.6")); },
       {"Download file has bad checksum  local = ", "Error download file !!!"}},
      {"oversized download",
       [](AutoUpdateSettings& s) { s.download.maxBytes = 10; },
       {"Indy download error : The download is larger than the limit of 10 bytes",
        "Error download file !!!"}},
      {"download cut off half way",
       [&](AutoUpdateSettings&) {
         // The release reached through a proxy that closes the connection half way.
         Publish("1.0.0.2", Agent("1.0.0.2"), "bin", cutter.Start());
         cutter.SetDefault(testkit::FaultProxy::Drop());
       },
       {"Indy download error : transfer closed with", "Error download file !!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish("1.0.0.2", Agent("1.0.0.2"));  // a fresh release row and file for each case
    AutoUpdateSettings settings = Settings();
    c.arrange(settings);
    Check(settings);
    const std::string log = Log();
    for (const char* text : c.logged) EXPECT_NE(log.find(text), std::string::npos) << text;
    ExpectNothingInstalled();
    // Each case needs an empty log. Several share a message, such as "Error download file !!!",
    // and a line left by an earlier case would satisfy a later one.
    fs::remove(dir_ / "log/diagnostic.log");
    diag::DiagnosticLogSettings next;
    next.processName = "self_update_test";
    next.folder = dir_ / "log";
    diag::Enable(next);
  }
}

TEST_F(SelfUpdateIntegration, SupportFilesAreFetchedOnlyWhenMissingAndSigned) {
  // A stand-in: this platform's agent needs no support file a package does not provide.
  EXPECT_TRUE(AgentSupportFiles().empty());
  // Publishing is used here only to obtain a signed file and its address; it is fetched as a
  // support file and never installed as an agent.
  Publish("1.0.0.2", "stand-in library");
  const SupportFile file{"libstandin.so", dc_->Value("SELECT download_url FROM "
                                                     "tarko_office.tarko_application_version WHERE "
                                                     "tarko_application_exe_name = '" +
                                                     exeName_ + "'")};
  const std::string agentFolder = fs::path(exe_).parent_path().string();
  SupportFileSettings s;
  // The file counts as present if it is in either folder, but a download goes to agentFolder.
  s.folders = {dir_ / "system", agentFolder};
  s.agentFolder = agentFolder;
  s.releasePublicKey = publicKey_;
  s.download_file = [](const std::string& url, const std::string& target) {
    return DownloadToFile(url, target, DownloadLimits{}).ok;
  };
  const std::string installed = agentFolder + "/libstandin.so";

  // First round: a copy in the system folder is enough, even though the agent's own folder has
  // none.
  WriteFile(dir_ / "system/libstandin.so", "the system's own");
  EnsureSupportFiles({file}, s);
  EXPECT_FALSE(fs::exists(installed)) << "present in the system folder: nothing fetched";

  fs::remove(dir_ / "system/libstandin.so");
  // From here the file is missing everywhere. A foreign key and then no key must both leave it
  // missing, each with its own message in the log.
  s.releasePublicKey = NewReleaseKeyPair().publicKeyHex;
  EnsureSupportFiles({file}, s);
  EXPECT_FALSE(fs::exists(installed));
  s.releasePublicKey.clear();
  EnsureSupportFiles({file}, s);
  EXPECT_FALSE(fs::exists(installed));
  diag::Flush();
  EXPECT_NE(Log().find("Support file libstandin.so does not verify against the release public "
                       "key: not installed"),
            std::string::npos);
  EXPECT_NE(Log().find("Support file libstandin.so is missing and no release public key is "
                       "configured: not downloaded"),
            std::string::npos);

  s.releasePublicKey = publicKey_;
  EnsureSupportFiles({file}, s);
  EXPECT_EQ(ReadFile(installed), "stand-in library");
  // No partial download may remain beside the installed file.
  EXPECT_FALSE(fs::exists(installed + ".part"));
}

TEST_F(SelfUpdateIntegration, AFailingPassWaitsBeforeTheNextOne) {
  Publish("1.0.0.2", Agent("1.0.0.2"));
  SetRow("current_application_version = 'not a version'");
  AutoUpdateSettings settings = Settings();
  // 600000 ms is ten minutes, far beyond the 60 seconds the loop below watches, so a second pass
  // in that time would mean the wait was skipped.
  settings.minuteMs = 600000;  // the wait after a failed pass; Stop() ends it
  TWardexNewVersionAutoUpdateThread updater(settings);
  updater.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Log().find("is not a version of four numbers") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    // The updater logs from its own thread, so the messages are flushed before each look at the
    // file.
    diag::Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Has to return although the thread is in its long wait; otherwise the test would hang here for
  // minutes.
  updater.Stop();
  diag::Flush();
  const std::string log = Log();
  EXPECT_NE(log.find("'not a version' is not a version of four numbers"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "Application auto update thread start"), 1u) << log;
  ExpectNothingInstalled();
}

TEST_F(SelfUpdateIntegration, AnInstallerReleaseIsRunAndTheAgentEnds) {
  const std::string marker = dir_ / "installer-ran";
  Publish("1.0.0.2", "#!/bin/sh\necho installed >'" + marker + "'\n");
  // Type 0 makes the updater run the download instead of putting it in place of the executable.
  SetRow("update_type_id = 0");
  Check(Settings());
  EXPECT_EQ(ended_, std::vector<int>{0}) << Log();
  EXPECT_NE(Log().find("Execute new version upgrade : "), std::string::npos);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The installer is a separate process that may still be at work when Check returns, so its
  // marker file is awaited for up to 30 seconds.
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(ReadFile(exe_), Agent("1.0.0.1"));  // the installer's business, not ours

  // An installer that cannot be started leaves the agent running.
  ended_.clear();
  // The 13 bytes are two control characters and 11 characters of text. They form neither a script
  // nor a program file, so the system cannot start them.
  Publish("1.0.0.3", std::string("\x01\x02 no program", 13));
  SetRow("update_type_id = 0");
  Check(Settings());
  // The agent may end only once the installer is running; ending here would leave the unit without
  // either.
  EXPECT_TRUE(ended_.empty());
  EXPECT_NE(Log().find("The installer did not start: "), std::string::npos) << Log();
}

TEST_F(SelfUpdateIntegration, PublishingRefusesWhatAgentsCouldNotUse) {
  const std::string file = dir_.Write("agent.bin", Agent("1.0.0.2"));
  const std::string base = "http://127.0.0.1:" + std::to_string(dc_->cdsPort());
  // Each case breaks one thing: a version of three parts, a public key in place of the secret one,
  // an update type the command does not accept, and a key file that SetUp has already created.
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"no version",
       {"admin", "publish-release", file, "--version", "1.0.2", "--key-file", keyFile_, "--exe",
        exeName_, "--url-base", base}},
      {"public key",
       {"admin", "publish-release", file, "--version", "1.0.0.2", "--key-file", keyFile_ + ".pub",
        "--exe", exeName_, "--url-base", base}},
      {"unknown type",
       {"admin", "publish-release", file, "--version", "1.0.0.2", "--key-file", keyFile_, "--exe",
        exeName_, "--url-base", base, "--update-type", "2"}},
      {"existing key file", {"admin", "release-keygen", keyFile_}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // The command is put together here and not through Admin, which would count the expected
    // nonzero exit as a failure.
    args.insert(args.begin(), {TARKO_DATACENTER_BIN, "--config", dc_->tmp() + ".ini"});
    const platform::ProgramResult r = platform::RunProgram(TARKO_DATACENTER_BIN, args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.errors, "");
  }
  // A refusal must come before anything is stored, so neither a row nor a file of this release may
  // exist.
  EXPECT_EQ(Row("COUNT(*)"), "0");
  EXPECT_FALSE(fs::exists(PublishedFile("1.0.0.2")));
}

}  // namespace
}  // namespace tarko::update
