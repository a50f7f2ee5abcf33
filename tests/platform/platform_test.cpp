/*
 * Exercises the platform layer against the real system: folders, computer name, GUIDs, random
 * numbers, clock, child processes and the single-instance claim. Tests that depend on environment
 * variables set them through ScopedEnv, which restores the old values when the test ends.
 * Temporary folders stand in for the home and runtime folders, so the user's own files and a
 * running agent do not affect the results. The environment belongs to the whole process, so these
 * tests must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "common/temp_folder.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/single_instance.h"

namespace tarko {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // The old value is read in the initialiser list, before Apply() changes it. That read uses
  // name_, so name_ must stay declared before old_.
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), old_(platform::GetEnv(name_)) {
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  // A copy would restore the old value a second time, possibly in the middle of another scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // nullopt removes the variable, while an empty string leaves it set but empty; the folder tests
  // need both.
  void Apply(const std::optional<std::string>& v) {
    v ? platform::SetEnv(name_, *v) : platform::UnsetEnv(name_);
  }
  std::string name_;
  std::optional<std::string> old_;
};

// The three cases differ: a set override is used without its trailing slash, an empty one is
// ignored, and an unset one gives the default.
TEST(FoldersTest, OverridesWinAndEmptyOverridesAreIgnored) {
  ScopedEnv windows("TARKO_WINDOWS_DIR", "/srv/win/");
  ScopedEnv system("TARKO_SYSTEM_DIR", "");
  ScopedEnv appdata("TARKO_COMMON_APPDATA_DIR", std::nullopt);
  EXPECT_EQ(platform::WindowsDirectory(), "/srv/win");
  EXPECT_EQ(platform::SystemDirectory(), "/usr/lib");
  EXPECT_EQ(platform::CommonAppDataDirectory(), "/var/lib");
}

TEST(FoldersTest, DocumentsFollowTheUserDirsFile) {
  test::TempFolder home;
  // Everything that could point elsewhere on the developer's desktop is cleared first, so HOME
  // alone decides.
  ScopedEnv override("TARKO_DOCUMENTS_DIR", std::nullopt);
  ScopedEnv direct("XDG_DOCUMENTS_DIR", std::nullopt);
  ScopedEnv homeVar("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(platform::DocumentsDirectory(), home / "Documents");
  home.Write(".config/user-dirs.dirs", "# made by xdg\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(platform::DocumentsDirectory(), home / "Dokumente");
  // Set last, to show that the override beats the file. Scopes end in reverse order, so this one
  // goes back to unset before the first one restores the value from before the test.
  ScopedEnv overrideNow("TARKO_DOCUMENTS_DIR", "/data/docs");
  EXPECT_EQ(platform::DocumentsDirectory(), "/data/docs");
}

// The name is cut at the first dot, put in upper case and limited to 15 characters:
// "a-very-long-hostname-here" keeps "a-very-long-hos".
TEST(ComputerNameTest, ShortUpperCaseAtMost15) {
  struct {
    const char* host;
    const char* expected;
  } cases[] = {
      {"ward-pc", "WARD-PC"},
      {"ward-pc.hospital.local", "WARD-PC"},
      {"a-very-long-hostname-here", "A-VERY-LONG-HOS"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::NormalizeComputerName(c.host), c.expected);
  EXPECT_LE(platform::GetLocalComputerName().size(), 15u);
}

TEST(GuidTest, RandomVersion4) {
  std::set<platform::GuidBytes> seen;
  for (int i = 0; i < 100; ++i) {
    auto g = platform::NewRandomGuid();
    // The upper four bits of byte 6 hold the version, 4, and the top two bits of byte 8 hold the
    // variant, binary 10. The other bits are random.
    EXPECT_EQ(g[6] >> 4, 4);
    EXPECT_EQ(g[8] & 0xC0, 0x80);
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(RandomTest, RandomBelowStaysInRangeAndReachesEveryValue) {
  // The bound is exclusive, so a bound of 1 leaves 0 as the one possible result.
  EXPECT_EQ(platform::RandomBelow(1), 0u);
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t v = platform::RandomBelow(20);
    ASSERT_LT(v, 20u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 20u);  // missing one after 2000 draws: about 1 in 10^90
}

TEST(ClockTest, NeverGoesBack) {
  auto a = platform::MonotonicMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto b = platform::MonotonicMilliseconds();
  EXPECT_GE(b - a, 19u);
}

TEST(ProcessTest, ExecutablePathIsThisProgram) {
  // The expected name is that of the built test program; renaming the build target means changing
  // it here.
  EXPECT_EQ(std::filesystem::path(platform::ExecutablePath()).filename(), "platform_test");
}

// tr reads until end of input, so the shell gets to its echo and exit only if RunProgram closes
// the child's input after writing it.
TEST(ProcessTest, RunProgramFeedsInputAndCollectsOutputAndExitCode) {
  auto r =
      platform::RunProgram("/bin/sh", {"sh", "-c", "tr a-z A-Z; echo oops >&2; exit 3"}, "hello\n");
  EXPECT_EQ(r.output, "HELLO\n");
  EXPECT_EQ(r.errors, "oops\n");
  EXPECT_EQ(r.exitCode, 3);
  // A child that never reads its input must not take us down.
  auto quiet = platform::RunProgram("/bin/true", {"true"}, std::string(1 << 20, 'x'));
  // The input is 1 MiB, more than a Linux pipe holds by default, and /bin/true exits without
  // reading it. Writing to a pipe with no reader raises SIGPIPE, which by default would end the
  // test program.
  EXPECT_EQ(quiet.exitCode, 0);
}

TEST(SingleInstanceTest, PathsDifferingOnlyInLetterCaseAreOneInstance) {
  EXPECT_EQ(platform::InstanceKey("/opt/Tarko/Agent"), platform::InstanceKey("/OPT/tarko/agent"));
  EXPECT_NE(platform::InstanceKey("/opt/a/agent"), platform::InstanceKey("/opt/b/agent"));

  test::TempFolder runtime;
  // The folder "r" does not exist yet, so the first claim has to cope with a missing registry
  // folder.
  ScopedEnv registry("TARKO_RUNTIME_DIR", runtime / "r");
  std::atomic<int> told{0};
  // The callback runs when somebody else tries to claim the instance. The counter is declared
  // before the registration and so outlives it.
  auto first = platform::ClaimInstance("/opt/Tarko/Agent", [&] { ++told; });
  ASSERT_TRUE(first.registration);
  auto second = platform::ClaimInstance("/opt/tarko/AGENT", nullptr);
  EXPECT_TRUE(second.anotherInstanceRuns);
  EXPECT_FALSE(second.registration);
  // Checked right after the second claim returns, so the first instance must have been told by
  // then.
  EXPECT_EQ(told.load(), 1);
  // Dropping the registration gives the claim up, and the third claim succeeds.
  first.registration.reset();
  auto third = platform::ClaimInstance("/opt/tarko/agent", nullptr);
  EXPECT_TRUE(third.registration);
}

TEST(SingleInstanceTest, RefusesARegistryFolderOthersCanWrite) {
  test::TempFolder runtime;
  std::filesystem::create_directory(runtime / "open");
  // Set in a separate step because create_directory is subject to the umask, which would usually
  // take the write permission of others away again.
  std::filesystem::permissions(runtime / "open", std::filesystem::perms::all);
  ScopedEnv registry("TARKO_RUNTIME_DIR", runtime / "open");
  EXPECT_THROW(platform::ClaimInstance("/opt/agent", nullptr), std::runtime_error);
}

}  // namespace
}  // namespace tarko
