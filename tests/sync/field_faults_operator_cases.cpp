// Operator mistakes: a misspelt option or key, a missing configuration file, the wrong database
// or port, a second start. Each must end with words that name the mistake.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "sync/field_fault_case.h"

namespace tarko::sync::testing {
namespace {

void Replace(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = FileText(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

FieldFaultCase Base(const std::string& name) {
  FieldFaultCase c;
  c.name = name;
  c.tables = {KeyedTable("ff_op")};
  return c;
}

FieldFaultCase MisspeltOption() {
  FieldFaultCase c = Base("MisspeltOptionIsNamed");
  c.extraArgs = {"MYSQL_PROT=47113"};
  c.exitCode = 0;  // the option is ignored; the cycle itself is sound
  c.line = "W Unknown option MYSQL_PROT= is ignored (did you mean MYSQL_PORT=?)";
  c.check = [](AgentCycleRig&, const CycleResult& r) {
    EXPECT_EQ(r.LinesWith("47113", 1), "") << "the value of an unknown option is never shown";
  };
  return c;
}

FieldFaultCase MisspeltIniKey() {
  FieldFaultCase c = Base("MisspeltIniKeyIsNamed");
  c.arrange = [](AgentCycleRig& rig) {
    Replace(rig.agentIniPath(), "\nUSERNAME=", "\nPRINTER_NAME=lp0\nUSERNAM=");
    std::ofstream(rig.agentIniPath(), std::ios::app) << "[OPTIONS]\nDB_NAM=other\n";
  };
  c.exitCode = 5;  // the user falls back to its default, which the server refuses
  c.line = "W Unknown key USERNAM in section SECURITY of ";
  c.check = [](AgentCycleRig&, const CycleResult& r) {
    EXPECT_NE(r.LinesWith("(did you mean USERNAME?)", 1), "") << r.Tail(20);
    // The hospital program's own keys, and other sections, pass without a word.
    EXPECT_EQ(r.LinesWith("PRINTER_NAME", 1), "");
    EXPECT_EQ(r.LinesWith("DB_NAM ", 1), "");
  };
  return c;
}

FieldFaultCase NoConfigurationFile() {
  FieldFaultCase c = Base("NoConfigurationFileNamesThePaths");
  c.arrange = [](AgentCycleRig& rig) { std::filesystem::remove(rig.agentIniPath()); };
  c.exitCode = 2;
  c.line = "No wardex configuration file found!!! Looked for ";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    const std::string etc = rig.folder() + "/etc";
    EXPECT_NE(r.LinesWith(etc + "/WardexStation.INI, then " + etc + "/wdx-win32.ini", 1), "")
        << r.Tail(10);
  };
  return c;
}

FieldFaultCase MissingHospcodeTable() {
  FieldFaultCase c = Base("MissingHospcodeTableIsNamed");
  c.arrange = [](AgentCycleRig& rig) { Hospital(rig).Exec("DROP TABLE hospcode"); };
  c.exitCode = 5;
  c.line = "has no table hospcode";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    EXPECT_NE(r.LinesWith("Local database unusable: Local database " + rig.localDatabase(), 1), "")
        << r.Tail(10);
  };
  return c;
}

FieldFaultCase WrongLocalPort() {
  FieldFaultCase c = Base("ConnectErrorNamesHostAndPort");
  c.options.localPortOption = 1;  // nothing listens there
  c.exitCode = 5;
  c.line = "Local database unreachable: ";
  c.check = [](AgentCycleRig& rig, const CycleResult& r) {
    EXPECT_NE(r.LinesWith("(server " + rig.localServer().host + ", port 1)", 1), "") << r.Tail(10);
  };
  return c;
}

// The first instance is held at its first read of opdconfig (a table lock), so it surely runs
// while the second one starts; released afterwards, it completes its own cycle.
FieldFaultCase SecondInstance() {
  FieldFaultCase c = Base("SecondInstanceSaysSoAndEnds");
  c.options.multipleAgent = false;
  struct First {
    std::unique_ptr<DumpSession> lock;
    int pid = 0;
    std::string log;
  };
  auto first = std::make_shared<First>();
  c.arrange = [first](AgentCycleRig& rig) {
    first->lock = std::make_unique<DumpSession>(rig.localServer(), rig.localDatabase());
    first->lock->Exec("LOCK TABLES opdconfig WRITE");
    first->log = rig.folder() + "/agent-first.log";
    first->pid = rig.StartCycle(first->log);
    for (int i = 0; i < 1500 && FileText(first->log).find("Local MySQL : ") == std::string::npos;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(FileText(first->log).find("Local MySQL : "), std::string::npos)
        << FileText(first->log);
  };
  c.exitCode = 9;
  c.line = "Another instance of ";
  c.check = [first](AgentCycleRig&, const CycleResult& r) {
    EXPECT_NE(r.LinesWith("is running: a second start of it ends at once", 1), "") << r.Tail(10);
    EXPECT_LT(r.took, std::chrono::seconds(10));
    first->lock.reset();
    const std::optional<int> code = platform::WaitForProgram(first->pid, std::chrono::seconds(50));
    ASSERT_TRUE(code.has_value()) << FileText(first->log);
    EXPECT_EQ(*code, 0) << FileText(first->log);
  };
  return c;
}

// An account with the hospital database's rights but not the one for "set global": it is told
// which grant it lacks, and the tables are synchronized all the same.
FieldFaultCase AccountWithoutSuper() {
  FieldFaultCase c = Base("AccountWithoutSuperIsToldTheGrant");
  auto before = std::make_shared<std::string>();
  c.arrange = [before](AgentCycleRig& rig) {
    DumpSession server(rig.localServer(), "");
    *before = server.Value("SELECT @@GLOBAL.tmp_table_size");
    const std::string user = "'ffns_" + rig.unitCode() + "'@'%'";
    server.Exec("CREATE USER " + user + " IDENTIFIED BY " +
                server.Quote(rig.localServer().password));
    server.Exec("GRANT ALL ON `" + rig.localDatabase() + "`.* TO " + user);
    server.Exec("SET GLOBAL tmp_table_size = 16777216");
    Hospital(rig).Exec("INSERT INTO ff_op (id, v) VALUES (1, 'a'), (2, 'b')");
    Replace(rig.agentIniPath(), "\nUSERNAME=" + rig.localServer().user + "\n",
            "\nUSERNAME=ffns_" + rig.unitCode() + "\n");
  };
  c.exitCode = 0;
  c.line = "E MySQL error : set global tmp_table_size = 157810688 : ";
  c.check = [before](AgentCycleRig& rig, const CycleResult& r) {
    const std::string account = "'ffns_" + rig.unitCode() + "'@'%'";
    EXPECT_NE(r.LinesWith("privilege for this: GRANT SUPER ON *.* TO " + account, 1), "")
        << r.Tail(20);
    DumpSession server(rig.localServer(), "");
    EXPECT_EQ(server.Value("SELECT @@GLOBAL.tmp_table_size"), "16777216");
    EXPECT_EQ(Warehouse(rig).Value("SELECT COUNT(*) FROM ff_op"), "2");
    server.Exec("SET GLOBAL tmp_table_size = " + *before);
    server.Exec("DROP USER " + account);
  };
  return c;
}

}  // namespace

std::vector<FieldFaultCase> OperatorFaultCases() {
  return {MisspeltOption(), MisspeltIniKey(),      NoConfigurationFile(), MissingHospcodeTable(),
          WrongLocalPort(), AccountWithoutSuper(), SecondInstance()};
}

}  // namespace tarko::sync::testing
