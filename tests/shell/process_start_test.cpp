#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/temp_folder.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace tarko {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts copies of the probe program and watches the markers it leaves.
class ProcessStartTest : public ::testing::Test {
 protected:
  // The folders are new for each test, so markers and registrations from an earlier test cannot be
  // mistaken for current ones.
  void SetUp() override {
    platform::SetEnv("TARKO_PROBE_DIR", markers_.path().string());
    platform::SetEnv("TARKO_RUNTIME_DIR", (registry_ / "registry"));
  }
  void TearDown() override {
    // The stop file has to come before the waits: a running probe otherwise stays for up to 30 s,
    // longer than the 10 s allowed here.
    markers_.Write("stop", "");
    for (int pid : started_) platform::WaitForProgram(pid, 10s);
  }

  // A copy of the probe at <install>/agent.
  std::string Install(const std::string& folder) {
    std::string path = installs_ / (folder + "/agent");
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(TARKO_STARTUP_PROBE, path);
    return path;
  }
  int Start(const std::string& path, std::vector<std::string> args = {}) {
    // The program path goes in front because a child expects its own name as argument zero.
    args.insert(args.begin(), path);
    int pid = platform::StartProgram(path, args);
    started_.push_back(pid);
    return pid;
  }
  bool Marker(const std::string& name, int pid) {
    return fs::exists(markers_.path() / (name + "-" + std::to_string(pid)));
  }
  // Waits until the probe has gone past its start.
  bool WaitRunning(int pid) {
    // Polls for up to 1000 × 10 ms, about 10 s; the check after the loop also catches a marker
    // written during the last sleep.
    for (int i = 0; i < 1000 && !Marker("running", pid); ++i) std::this_thread::sleep_for(10ms);
    return Marker("running", pid);
  }
  bool WaitFront(int pid) {
    for (int i = 0; i < 500 && !Marker("front", pid); ++i) std::this_thread::sleep_for(10ms);
    return Marker("front", pid);
  }

  test::TempFolder markers_, installs_, registry_;
  std::vector<int> started_;
};

TEST_F(ProcessStartTest, SecondStartOfSameExecutableTellsFirstAndEndsAsAnotherInstance) {
  const std::string agent = Install("a");
  const int first = Start(agent);
  ASSERT_TRUE(WaitRunning(first));
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"MULTIPLE_AGENT"},  // no "=": not the option
                                        {"MULTIPLE_AGENT=N"}}) {
    const int second = Start(agent, args);
    EXPECT_EQ(platform::WaitForProgram(second, 20s), 9);
    EXPECT_FALSE(Marker("running", second));
  }
  EXPECT_TRUE(WaitFront(first));
}

TEST_F(ProcessStartTest, CopiesInDifferentFoldersRunSideBySide) {
  const int a = Start(Install("a"));
  const int b = Start(Install("b"));
  EXPECT_TRUE(WaitRunning(a));
  EXPECT_TRUE(WaitRunning(b));
}

TEST_F(ProcessStartTest, MultipleAgentOptionAllowsFurtherInstances) {
  const std::string agent = Install("a");
  const int first = Start(agent);
  ASSERT_TRUE(WaitRunning(first));
  EXPECT_TRUE(WaitRunning(Start(agent, {"MULTIPLE_AGENT=Y"})));
  // The option matches in any letter case and with blanks around its value.
  EXPECT_TRUE(WaitRunning(Start(agent, {"multiple_agent= y "})));
  EXPECT_FALSE(Marker("front", first));
}

TEST_F(ProcessStartTest, InstanceEndsAndNextStartRuns) {
  const std::string agent = Install("a");
  const int first = Start(agent);
  ASSERT_TRUE(WaitRunning(first));
  markers_.Write("stop", "");
  ASSERT_EQ(platform::WaitForProgram(first, 20s), 7);
  // With the stop file left in place, the next probe would end right after writing its marker.
  fs::remove(markers_.path() / "stop");
  EXPECT_TRUE(WaitRunning(Start(agent)));
}

TEST_F(ProcessStartTest, OldLogFileIsDeletedAtStart) {
  const std::string agent = Install("a");
  const std::string log = installs_.Write("a/agent.log.txt", "old");
  EXPECT_TRUE(WaitRunning(Start(agent)));
  // No wait is needed: the probe writes its running marker after the start routine has returned,
  // so the old log must be gone by then.
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace tarko
