/*
 * Checks how "NAME=value" options are found and their values returned, first on explicit argument
 * lists, then on the process-wide command line that InitCommandLine captures.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

namespace tarko {
namespace {

// With the flag true, ASCII case is ignored in the name and the value comes back in upper case
// ("y" gives "Y"); with false, "mysql_ip" doesn't match "MYSQL_IP". The name must end at the first
// "=", outer blanks go, and the first match wins. Absent and empty options both give "".
TEST(CommandLineOptionTest, MatchingRules) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    bool caseInsensitive;
    const char* expected;
  } cases[] = {
      {{"start_fullscreen=y"}, "START_FULLSCREEN", true, "Y"},
      {{"mysql_ip=10.0.0.1"}, "MYSQL_IP", false, ""},
      {{"MYSQL_IP=db.local"}, "MYSQL_IP", false, "db.local"},
      {{"MYSQL_IPX=1"}, "MYSQL_IP", false, ""},
      {{"TABLELIST=  opd, Ipt \t"}, "TABLELIST", false, "opd, Ipt"},
      {{"MYSQL_USER="}, "MYSQL_USER", false, ""},
      {{"MYSQL_DATABASE=first", "MYSQL_DATABASE=second"}, "MYSQL_DATABASE", false, "first"},
      {{"MULTIPLE_AGENT"}, "MULTIPLE_AGENT", true, ""},
      {{"Application_Mode=wardex"}, "APPLICATION_MODE", true, "WARDEX"},
      {{"MYSQL_PASSWORD=a=b c"}, "MYSQL_PASSWORD", false, "a=b c"},
      // only ASCII letters change case; 8-bit text stays as it is
      {{"tablelist=\xA1\xA2x"}, "TABLELIST", true, "\xA1\xA2X"},
      {{}, "MYSQL_IP", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetCommandLineOption(c.args, c.name, c.caseInsensitive), c.expected)
        << c.name << " " << (c.args.empty() ? "" : c.args[0]);
}

TEST(CommandLineOptionTest, ReadsTheCapturedCommandLineWithoutProgramPath) {
  const char* argv[] = {"/opt/MYSQL_IP=path", "MYSQL_IP=10.1.1.1"};
  InitCommandLine(2, argv);
  EXPECT_EQ(GetCommandLineOption("MYSQL_IP", false), "10.1.1.1");
  // Here the program path itself reads as a valid option, so "" proves it is skipped, and that the
  // second capture replaced 10.1.1.1.
  const char* onlyPath[] = {"MYSQL_IP=program"};
  InitCommandLine(1, onlyPath);
  EXPECT_EQ(GetCommandLineOption("MYSQL_IP", false), "");
}

}  // namespace
}  // namespace tarko
