// Tables converge: the real `tarko-agentd --once` against the real gateway, one hospital table
// per way the agent compares a table, random changes on the hospital side between cycles, and
// after every cycle each table compared with its warehouse copy by sorted dumps of both sides.
//
// TARKO_CONVERGENCE_ROUNDS (default 20) and TARKO_CONVERGENCE_SEED (default 20261213) repeat a
// run exactly, TARKO_CONVERGENCE_TABLES (for example "visit,ipt") narrows it to some tables; a
// failure names the round, the table and the rows that differ.
//
// The same harness runs a second time with narrowing on (a limit of 2 rows, so differing ranges,
// days and buckets are cut over several levels) for every mode that narrows; the end state must
// be the same as without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/test_requirements.h"
#include "platform/environment.h"
#include "sync/agent_cycle_rig.h"
#include "sync/convergence_dump.h"
#include "sync/convergence_tables.h"

namespace tarko::sync::testing {
namespace {

constexpr std::chrono::seconds kCycleLimit{300};
// Every mode but the whole-table one narrows.
constexpr int kNarrowRows = 2;

int EnvNumber(const char* name, int fallback) {
  const auto v = platform::GetNonEmptyEnv(name);
  return v ? std::stoi(*v) : fallback;
}

// Narrow: the narrowing limit given to the tables whose mode narrows (0: off).
template <int Narrow>
class ConvergenceFixture : public ::testing::Test {
 protected:
  // Each run has tables of its own.
  static std::string Prefix() { return Narrow > 0 ? "cvn_" : "cvg_"; }

  static void SetUpTestSuite() {
    if (!platform::GetEnv("TARKO_TEST_LOCAL_PORT") || std::string(TARKO_AGENTD_BIN).empty()) return;
    tables_ = HarnessTables(Prefix());
    // TARKO_CONVERGENCE_TABLES=visit,ipt runs only those tables (to repeat one mode's failure).
    if (const auto only = platform::GetNonEmptyEnv("TARKO_CONVERGENCE_TABLES")) {
      std::erase_if(tables_, [&](const HarnessTable& t) {
        return ("," + *only + ",").find("," + t.name.substr(Prefix().size()) + ",") ==
               std::string::npos;
      });
    }
    std::vector<RigTable> rigTables;
    for (const auto& t : tables_)
      rigTables.push_back({t.name, t.CreateStatement(), t.mode, t.guidColumn, t.param2, t.param3,
                           t.mode == 1 ? 0 : Narrow});
    rig_ = std::make_unique<AgentCycleRig>();
    try {
      rig_->Start(rigTables);
      DumpSession local(rig_->localServer(), rig_->localDatabase());
      for (size_t i = 0; i < tables_.size(); ++i) Changes(i).Fill(local, tables_[i]);
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() { rig_.reset(); }

  void SetUp() override {
    TARKO_REQUIRE(platform::GetEnv("TARKO_TEST_LOCAL_PORT").has_value(),
                  "TARKO_TEST_LOCAL_PORT is not set (no MariaDB servers)");
    // Until the headless agent is part of the build there is nothing to drive.
    if (std::string(TARKO_AGENTD_BIN).empty()) GTEST_SKIP() << "tarko-agentd is not built";
    ASSERT_TRUE(startError_.empty()) << startError_;
  }

  // Each table draws from its own generator, seeded from the run's seed and its name, so a run
  // narrowed to some tables makes the same changes to them.
  static RandomChanges& Changes(size_t table) {
    static std::vector<RandomChanges> changes;
    if (changes.empty()) {
      const auto seed = static_cast<unsigned>(EnvNumber("TARKO_CONVERGENCE_SEED", 20261213));
      for (const auto& t : tables_) {
        unsigned name = 2166136261u;
        for (const char c : t.name) name = (name ^ static_cast<unsigned char>(c)) * 16777619u;
        changes.emplace_back(seed ^ name);
      }
    }
    return changes[table];
  }

  static TableComparison Compare(const HarnessTable& t) {
    DumpSession local(rig_->localServer(), rig_->localDatabase());
    DumpSession warehouse(rig_->datacenterServer(), rig_->warehouseDatabase());
    const auto columns = ComparedColumns(local, rig_->localDatabase(), t.name, t.guidColumn);
    return CompareDumps(SortedDump(local, t.name, columns), SortedDump(warehouse, t.name, columns));
  }

  static void RunCycle(const std::string& label, CycleResult* result = nullptr) {
    const CycleResult r = rig_->RunCycle(label, kCycleLimit);
    if (result) *result = r;
    ASSERT_EQ(r.exitCode, 0) << "cycle " << label << " after " << r.took.count() << " ms\n"
                             << r.Tail(40);
  }

  static void RunRandomRounds();

  static std::unique_ptr<AgentCycleRig> rig_;
  static std::vector<HarnessTable> tables_;
  static std::string startError_;
};

template <int Narrow>
std::unique_ptr<AgentCycleRig> ConvergenceFixture<Narrow>::rig_;
template <int Narrow>
std::vector<HarnessTable> ConvergenceFixture<Narrow>::tables_;
template <int Narrow>
std::string ConvergenceFixture<Narrow>::startError_;

using ConvergenceIntegration = ConvergenceFixture<0>;
using ConvergenceNarrowIntegration = ConvergenceFixture<kNarrowRows>;

// The comparison itself must see the faults it is there for: after a converged cycle, a change
// the agent would have had to carry is planted on one side only.
TEST_F(ConvergenceIntegration, TheComparisonSeesAPlantedDifference) {
  ASSERT_NO_FATAL_FAILURE(RunCycle("plant"));
  const auto visit = std::find_if(tables_.begin(), tables_.end(), [](const HarnessTable& t) {
    return t.name == Prefix() + "visit";
  });
  if (visit == tables_.end()) GTEST_SKIP() << "the visit table is not in this run";
  const HarnessTable& t = *visit;
  ASSERT_TRUE(Compare(t).identical()) << Compare(t).Describe(t.name);
  DumpSession local(rig_->localServer(), rig_->localDatabase());
  DumpSession warehouse(rig_->datacenterServer(), rig_->warehouseDatabase());
  const std::string id = local.Value("SELECT MIN(id) FROM " + t.name);

  struct Case {
    const char* what;
    DumpSession* side;
    std::string sql;
    size_t onlyLocal;
    size_t onlyWarehouse;
  };
  const std::vector<Case> cases = {
      {"a skipped delete", &local, "DELETE FROM " + t.name + " WHERE id = " + id, 0, 1},
      {"a value moved into its NULL neighbour in the warehouse only", &warehouse,
       "UPDATE " + t.name + " SET name2 = name1, name1 = NULL WHERE id <> " + id +
           " AND name1 IS NOT NULL AND name2 IS NULL LIMIT 1",
       1, 1},
  };
  size_t local0 = 0;
  size_t warehouse0 = 0;
  for (const auto& c : cases) {
    c.side->Exec(c.sql);
    const TableComparison after = Compare(t);
    EXPECT_EQ(after.onlyLocal.size(), local0 + c.onlyLocal) << c.what;
    EXPECT_EQ(after.onlyWarehouse.size(), warehouse0 + c.onlyWarehouse) << c.what;
    local0 = after.onlyLocal.size();
    warehouse0 = after.onlyWarehouse.size();
  }
}

template <int Narrow>
void ConvergenceFixture<Narrow>::RunRandomRounds() {
  const int rounds = EnvNumber("TARKO_CONVERGENCE_ROUNDS", 20);
  DumpSession local(rig_->localServer(), rig_->localDatabase());
  for (int round = 0; round <= rounds; ++round) {
    std::string changed;
    if (round > 0) {
      for (size_t i = 0; i < tables_.size(); ++i) {
        const RoundCounts c = Changes(i).Round(local, tables_[i], round);
        changed += " " + tables_[i].name + (c.emptied ? " emptied" : "") + " +" +
                   std::to_string(c.inserts) + " ~" + std::to_string(c.updates) + " -" +
                   std::to_string(c.deletes) + (c.guidDamage ? " guid" : "");
      }
    }
    CycleResult cycle;
    ASSERT_NO_FATAL_FAILURE(RunCycle(std::to_string(round), &cycle));
    bool all = true;
    for (const auto& t : tables_) {
      const TableComparison c = Compare(t);
      // The cycle's own lines about the table show what it compared and sent.
      EXPECT_TRUE(c.identical()) << "round " << round << " (mode " << t.mode << "," << changed
                                 << ")\n"
                                 << c.Describe(t.name) << "the cycle's lines on " << t.name << ":\n"
                                 << cycle.LinesWith(t.name, 60);
      all = all && c.identical();
    }
    ASSERT_TRUE(all) << "stopped at round " << round;
  }
}

TEST_F(ConvergenceIntegration, EveryModeConvergesOverRandomRounds) {
  RunRandomRounds();
}

TEST_F(ConvergenceNarrowIntegration, EveryModeConvergesOverRandomRoundsWhileNarrowing) {
  RunRandomRounds();
}

}  // namespace
}  // namespace tarko::sync::testing
