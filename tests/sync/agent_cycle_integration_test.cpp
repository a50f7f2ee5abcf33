// The sync thread's cycle end to end: a local hospital database, the real gateway process and
// the datacenter database behind it, one enrolled unit.
#include "sync/tarko_dw_sync_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/currency_text.h"
#include "platform/computer_name.h"
#include "sync/agent_cycle_fixture.h"
#include "sync/remote_status_recorder.h"

namespace tarko::sync {
namespace {

using testing::CycleDatacenter;
using testing::LocalHospital;

class AgentCycleIntegration : public ::testing::Test {
 protected:
  // The gateway and unit are shared, so their records are reset before each test, while the
  // hospital database is new each time. It is made last because it stores the gateway's port,
  // which is known only once the gateway is ready.
  void SetUp() override {
    TARKO_REQUIRE_CYCLE_SERVERS();
    dc_ = &CycleDatacenter::Get();
    ASSERT_TRUE(dc_->ready()) << "the gateway did not start";
    dc_->ResetAllowRow("0");
    hospital_ = std::make_unique<LocalHospital>(dc_->code(), dc_->cdsPort());
  }

  // The settings carry no gateway address; the hospital's sys_var table holds it. The thread keeps
  // a pointer to status_, which belongs to the fixture and so outlives the threads the tests
  // create. The refusal pause is zero so that a cycle refused by the agent lock ends without a
  // wait.
  std::unique_ptr<TTarkoDWSyncThread> NewThread() {
    SyncThreadSettings s;
    s.local = hospital_->Settings();
    s.statusView = &status_;
    s.unitSecret = dc_->secret();
    s.datacenterSecureKey = testing::kSecureKey;
    auto thread = std::make_unique<TTarkoDWSyncThread>(s);
    thread->FLockRefusalPauseMs = 0;
    // The table engine has tests of its own; here the cycle around it.
    thread->SetCycleTableWork({[](TTarkoDWSyncThread&) {}, [](TTarkoDWSyncThread&) {}});
    return thread;
  }

  // One cycle attempt in the thread, as the headless front end's run-once does it.
  CycleOutcome RunOnce(TTarkoDWSyncThread& thread) {
    // Run-once has to be set before Start, or the thread would go on to wait for its next cycle
    // and WaitFor would not return. The outcome is read only after the thread has ended.
    thread.SetRunOnce(true);
    thread.Start();
    thread.WaitFor();
    return thread.LastCycleOutcome();
  }

  bool Shown(const std::string& text) {
    // Compares the whole text, so a line that merely contains the wanted words doesn't count.
    for (const auto& e : status_.Events())
      if (e.text == text) return true;
    return false;
  }

  int CountShown(const std::string& text) {
    int n = 0;
    for (const auto& e : status_.Events()) n += e.text == text ? 1 : 0;
    return n;
  }

  // The argument is pasted in as SQL, so it can be an expression such as CONCAT(...) as well as a
  // column name.
  std::string Etl(const std::string& column) {
    return dc_->Value("SELECT " + column + " FROM datacenter.online_etl WHERE hospcode = '" +
                      dc_->code() + "'");
  }
  std::string Allow(const std::string& column) {
    return dc_->Value("SELECT " + column + " FROM datacenter.dw_hospcode_allow WHERE hospcode = '" +
                      dc_->code() + "'");
  }

  CycleDatacenter* dc_ = nullptr;
  std::unique_ptr<LocalHospital> hospital_;
  StatusRecorder status_;
};

TEST_F(AgentCycleIntegration, OneCycleRunsTheChainAndWritesTheRunRecords) {
  // The announcement table isn't kept per unit, so it is emptied first to make the notice below
  // the only one the cycle can fetch.
  dc_->Exec("DELETE FROM datacenter.dw_announce");
  dc_->Exec("INSERT INTO datacenter.dw_announce (dw_announce) VALUES ('Datacenter notice')");
  std::vector<std::string> work;
  auto thread = NewThread();
  // Replaces the empty table work with two steps that note their order. The vector needs no lock,
  // because RunOnce joins the thread before the test reads it.
  thread->SetCycleTableWork({[&](TTarkoDWSyncThread&) { work.push_back("guid"); },
                             [&](TTarkoDWSyncThread& t) {
                               // Records the progress total as it stands when the table step
                               // starts; it must already equal the number of tables in the
                               // datacenter's sync list.
                               work.push_back("tables:" + std::to_string(t.FTotalProgress));
                             }});
  ASSERT_EQ(RunOnce(*thread), CycleOutcome::Completed) << thread->LastCycleError();

  const std::string code = dc_->code();
  const std::string computer = platform::GetLocalComputerName();
  const std::string tables = dc_->Value("SELECT COUNT(*) FROM datacenter.dw_table_sync_list");
  ASSERT_EQ(work.size(), 2u);
  EXPECT_EQ(work[0], "guid");
  EXPECT_EQ(work[1], "tables:" + tables);
  const std::vector<std::string> lines = {
      "Tarko DW Synchronize Agent Thread Start",
      "Computer Name : " + computer,
      "Hospital code : " + code + ":\xca\xb6\xd2\xb9\xd5\xcd\xb9\xd2\xc1\xd1\xc2 Test unit",
      "Use Datacenter RTC Protocol : 127.0.0.1:" + std::to_string(dc_->cdsPort()),
      "Datacenter configuration table sync count : " + tables,
      "Hospital code : " + code + " has access right to datacenter",
      "Hospital code : " + code + " has no other agent running",
      ":Update ETL Status : Done.",
  };
  for (const std::string& line : lines) {
    EXPECT_TRUE(Shown(line)) << line;
  }

  // The cycle summary comes last, so the row carries its values.
  EXPECT_EQ(Etl("computer_name"), computer);
  EXPECT_EQ(Etl("etl_version"), "ETL-2010-03-23");
  // The totals are the rows LocalHospital inserts: 3 patients, 2 visits, 1 admission and 4
  // persons. The transfer counts below come from the warehouse, which holds one patient and one
  // visit.
  EXPECT_EQ(Etl("CONCAT(total_patient, '/', total_visit, '/', total_ipt, '/', total_person)"),
            "3/2/1/4");
  EXPECT_EQ(Etl("CONCAT(transfer_patient, '/', transfer_visit)"), "1/1");
  EXPECT_EQ(Etl("send_status"), "");
  EXPECT_EQ(Etl("db_version"), hospital_->Value("SELECT version()"));
  EXPECT_NE(Etl("last_full_sync_date"), "\\N");
  // The comparison gives 1 only if both times are set and in order; a NULL would read as "\N". The
  // year check rules out a zero or default date.
  EXPECT_EQ(Etl("etl_begin_time <= etl_end_time AND YEAR(etl_begin_time) > 2000"), "1");
  // Run summary and cycle summary each append one send-log row.
  EXPECT_EQ(dc_->Value("SELECT CONCAT(COUNT(*), '/', MIN(person_count), '/', MIN(visit_count)) "
                       "FROM datacenter.etl_send_log WHERE hospcode = '" +
                       code + "'"),
            "2/4/2");

  EXPECT_EQ(Allow("etl_computer_name"), computer);
  // Both times come from the database server's clock, so a difference to the test computer's clock
  // can't matter.
  EXPECT_EQ(Allow("ABS(TIMESTAMPDIFF(SECOND, last_etl_active, NOW())) < 60"), "1");
  EXPECT_EQ(Allow("current_table_name"), "patient");  // no earlier claim: the table stays
  // SetUp stored a wait_minute of 0, which the thread takes as 720 minutes.
  EXPECT_EQ(thread->FWaitMinute, 720);

  // Not a hospital: the datacenter's announcement reached the local settings.
  EXPECT_EQ(hospital_->Value("SELECT announce FROM `" + hospital_->database() + "`.opdconfig"),
            "Datacenter notice");
}

TEST_F(AgentCycleIntegration, WaitMinuteOfTheAllowRowSetsTheInterval) {
  const struct {
    const char* stored;
    int32_t minutes;
  } cases[] = {{"NULL", 720}, {"0", 720}, {"5", 5}};
  // Each case needs a new thread and a reset row, because the earlier run left its claim in the
  // row. NULL and 0 both give 720, while 5 is used as it is.
  for (const auto& c : cases) {
    dc_->ResetAllowRow(c.stored);
    auto thread = NewThread();
    ASSERT_EQ(RunOnce(*thread), CycleOutcome::Completed) << c.stored;
    EXPECT_EQ(thread->FWaitMinute, c.minutes) << c.stored;
  }

  // Running on, the thread counts the interval down on its last line, in the currency format.
  auto thread = NewThread();
  // This thread isn't set to run once. It relies on the last case above having left wait_minute at
  // 5, which is why the expected line counts from 5.
  thread->Start();
  const std::string waiting = "Wait next event..." + FormatCurrencyText(5, 0) + " Minute";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (CountShown(waiting) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  thread->Stop();
  EXPECT_GE(CountShown(waiting), 1) << waiting;
  // One run means that the thread finished its first cycle and was stopped in the wait, before a
  // second began.
  EXPECT_EQ(thread->FRunCount, 1);
}

TEST_F(AgentCycleIntegration, RefusedUnitIsAskedAgainWithGrowingPauses) {
  // Without an allow row the unit has no access. The thread is started without run-once, so it
  // keeps asking instead of ending at the first refusal.
  dc_->Exec("DELETE FROM datacenter.dw_hospcode_allow WHERE hospcode = '" + dc_->code() + "'");
  const std::string denied = "Error !!!!!  Access denied for " + dc_->code();
  auto thread = NewThread();
  thread->Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The third refusal comes after pauses of 1 s and 2 s, so it takes at least three seconds; the
  // next delay is then 4000 ms, the lower bound checked below.
  while (CountShown(denied) < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  thread->Terminate();
  // The outcome and the delay are written by the thread, so they are read only after it has ended.
  thread->WaitFor();

  EXPECT_GE(CountShown(denied), 3);
  EXPECT_EQ(thread->LastCycleOutcome(), CycleOutcome::AccessRefused);
  EXPECT_GE(thread->FAccessRetryDelayMs, 4000);  // 1 s, 2 s, 4 s, ...
  for (const auto& e : status_.Events()) {
    if (e.text == denied) {
      EXPECT_EQ(e.kind, "E");
    }
  }
  // A refused attempt still records the cycle at the datacenter.
  EXPECT_EQ(Etl("etl_version"), "ETL-2010-03-23");
  // Each refused attempt adds at least one row, and SetUp emptied the unit's log, so three
  // refusals give three rows or more.
  EXPECT_GE(std::stoi(dc_->Value("SELECT COUNT(*) FROM datacenter.etl_send_log WHERE hospcode = '" +
                                 dc_->code() + "'")),
            3);
  // Puts back the row deleted above, because the unit is shared by the whole test program.
  dc_->ResetAllowRow("0");
}

TEST_F(AgentCycleIntegration, AgentLockFollowsTheLastActivityOfTheHolder) {
  const std::string me = platform::GetLocalComputerName();
  // Another computer's claim blocks the cycle at 3595 seconds of silence but not at 3600; the five
  // seconds between leave room for the time the test itself takes. Taking over such an old claim
  // also clears the current table. A missing or future time doesn't block and keeps the table, and
  // neither does a recent claim by this same computer.
  const struct {
    std::string holder;
    std::string lastActive;  // SQL for last_etl_active
    bool claimed;
    std::string tableAfter;
  } cases[] = {
      {"", "NOW()", true, "patient"},
      {"OTHER-PC", "NOW() - INTERVAL 3595 SECOND", false, "patient"},
      {"OTHER-PC", "NOW() - INTERVAL 3600 SECOND", true, ""},
      {"OTHER-PC", "NULL", true, "patient"},
      {"OTHER-PC", "NOW() + INTERVAL 1 HOUR", true, "patient"},
      {me, "NOW() - INTERVAL 10 SECOND", true, "patient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder + " " + c.lastActive);
    dc_->ResetAllowRow("0");
    // An empty holder becomes SQL NULL, meaning no claim. lastActive goes in unquoted, so the
    // server works out the time from its own clock.
    dc_->Exec("UPDATE datacenter.dw_hospcode_allow SET etl_computer_name = " +
              (c.holder.empty() ? std::string("NULL") : "'" + c.holder + "'") +
              ", last_etl_active = " + c.lastActive + " WHERE hospcode = '" + dc_->code() + "'");
    // The recorder is shared by all cases, so it is cleared to keep an earlier case's message from
    // satisfying the check below.
    status_.Clear();
    auto thread = NewThread();
    const CycleOutcome outcome = RunOnce(*thread);
    if (c.claimed) {
      EXPECT_EQ(outcome, CycleOutcome::Completed) << thread->LastCycleError();
      EXPECT_EQ(Allow("etl_computer_name"), me);
    } else {
      EXPECT_EQ(outcome, CycleOutcome::AgentLockHeld);
      EXPECT_TRUE(Shown("Error !!!!!  Agent was running on " + c.holder + ":" + dc_->code()));
      EXPECT_EQ(Allow("etl_computer_name"), c.holder);
    }
    // The empty text expected after a takeover is a real empty value: a NULL would read as "\N",
    // and the holder check above has shown that the row exists.
    EXPECT_EQ(Allow("current_table_name"), c.tableAfter);
  }
}

}  // namespace
}  // namespace tarko::sync
