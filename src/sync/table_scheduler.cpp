// The table scheduler: the last step of a cycle. It decides which tables the run covers and
// runs each in a per-table thread, never more at once than "Max thread" allows, and returns
// when every one of them has ended.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/globals.h"
#include "dataaccess/mysql/mysql_connection.h"
#include "dataaccess/mysql/mysql_error.h"
#include "dataaccess/packet/client_dataset.h"
#include "dataaccess/packet/value_convert.h"
#include "dataaccess/remote/rtc_client.h"
#include "sync/failure_class.h"
#include "sync/server_variable_grant.h"
#include "sync/table_run_plan.h"
#include "sync/table_thread_slots.h"
#include "sync/table_values.h"
#include "sync/tarko_dw_single_table_sync_thread.h"
#include "sync/tarko_dw_sync_thread.h"

namespace tarko::sync {
namespace {

using packet::ClientDataSet;

constexpr int64_t kTempTableSize = 157810688;
// The first two intervals are upper bounds: a table thread that ends wakes the scheduler earlier.
constexpr int kFreePlacePollMs = 500;
constexpr int kAllDonePollMs = 1000;
constexpr int kStopPollMs = 100;

// One row of the table list, copied out of the dataset before the first thread starts; the mode
// stays a raw value until its table is started.
struct TableWorkItem {
  std::string name;
  std::string param1;
  std::string param2;
  std::string param3;
  Value mode;
};

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

std::string CountAndLimitText() {
  return "GlobalCurrentTableSyncCount : " + std::to_string(CurrentTableThreadCount()) +
         " Max : " + std::to_string(GlobalMaxTableSyncCount.load());
}

// Reads the limit anew on each call, so a change made during a run counts from the next check on.
bool FreePlace() {
  return CurrentTableThreadCount() < GlobalMaxTableSyncCount.load();
}

}  // namespace

// The larger sizes only spare the local server temporary files; an account that may not set
// them is told which grant it lacks, and the tables are synchronized all the same.
void TTarkoDWSyncThread::RaiseLocalTempTableSizes() {
  for (const char* variable : {"tmp_table_size", "max_heap_table_size"}) {
    if (TextToInt64(GetLocalServerVariable(variable)) >= kTempTableSize) continue;
    const std::string sql =
        std::string("set global ") + variable + " = " + std::to_string(kTempTableSize);
    try {
      ExecLocalSQL(sql);
    } catch (const AnsweredError& e) {
      if (!IsPrivilegeRefusal(e.serverCode())) throw;
      ShowStatus("E", "MySQL error : " + sql + " : " + e.serverMessage() + ". " +
                          ServerVariableGrantHint(
                              packet::ValueToText(GetLocalValue("select current_user()")),
                              packet::ValueToText(GetLocalValue("select version()"))));
      return;  // the other variable needs the same privilege
    }
    ShowStatus("I", std::string("Raised the local server's ") + variable + " to " +
                        std::to_string(kTempTableSize));
  }
}

ResumeListRole TTarkoDWSyncThread::RestrictTableList() {
  std::vector<std::string> listed;
  for (FDWTableSyncListCDS.first(); !FDWTableSyncListCDS.eof(); FDWTableSyncListCDS.next())
    listed.push_back(FDWTableSyncListCDS.fieldByName("dw_table_sync_name").asString());

  // Tables the local database lacks are reported by every run but never resumed.
  const std::vector<std::string> absent = AbsentTables(listed, FWardexTableList);
  TableRunPlan plan;
  if (!FForceTableList.empty()) {
    plan = PlanTableRun(listed, FForceTableList, {}, absent);
  } else {
    const std::string resumeSql = "select * from dw_" + FHospitalCode + ".etl_table_resume_list";
    std::optional<DataPacket> packet = OpenDWRemoteData(resumeSql);
    if (!packet) throw std::runtime_error("No data packet returned [" + resumeSql + "]");
    ClientDataSet resume(*packet);
    std::vector<std::string> rows;
    for (resume.first(); !resume.eof(); resume.next())
      rows.push_back(resume.fieldByName("table_name").asString());
    plan = PlanTableRun(listed, {}, rows, absent);
    for (size_t row = resume.recordCount(); row > 0; --row) {
      resume.setRecNo(row);
      const std::string name = resume.fieldByName("table_name").asString();
      for (const auto& gone : plan.resumeRowsToDelete)
        if (gone == name) {
          resume.remove();
          break;
        }
    }
    for (const auto& name : plan.resumeRowsToAdd) {
      resume.append();
      resume.fieldByName("table_name").setValue(name);
      resume.post();
    }
    if (plan.role == ResumeListRole::Resumed)
      LogTableStatus("Resume at table : " + Joined(plan.tables));
    if (resume.changeCount() > 0) ApplyDWRemoteUpdates(resumeSql, resume.delta());
  }

  for (size_t row = FDWTableSyncListCDS.recordCount(); row > 0; --row) {
    FDWTableSyncListCDS.setRecNo(row);
    const std::string name = FDWTableSyncListCDS.fieldByName("dw_table_sync_name").asString();
    bool covered = false;
    for (const auto& t : plan.tables) covered = covered || t == name;
    if (!covered) FDWTableSyncListCDS.remove();
  }
  return plan.role;
}

void TTarkoDWSyncThread::StartTableThread(const std::string& name, const std::string& param1,
                                          const std::string& param2, const std::string& param3,
                                          int mode, ResumeListRole role,
                                          const std::shared_ptr<TableThreadGroup>& group) {
  // Until Start the thread object belongs to this pointer, and everything the thread reads from
  // its fields must be set by then, as it runs concurrently afterwards.
  auto thread = std::make_unique<TTarkoDWSingleTableSyncThread>(MyConnection().settings(),
                                                                FListView, FSQLConnection);
  thread->FSynctableName = name;
  thread->fSyncParam1 = param1;
  thread->fSyncParam2 = param2;
  thread->fSyncParam3 = param3;
  thread->FTableSyncModeID = mode;
  CopyTableThreadSettingsTo(*thread);
  thread->FResumeListRole = role;
  thread->SetGroup(group);
  thread->SetFreeOnTerminate(true);
  diag::LogMessage("Start Sync Thread : " + name);
  diag::LogMessage(CountAndLimitText());
  // Counted in here rather than by the thread itself, so the caller's next FreePlace check already
  // includes it; otherwise the loop could start more threads than the limit allows.
  CountTableThreadIn(name);
  group->Join(thread.get());
  // From here the thread frees itself when it ends, so the pointer must not be used after Start.
  thread.release()->Start();
}

void TTarkoDWSyncThread::CopyTableThreadSettingsTo(TTarkoDWSyncThread& child) const {
  child.RtcClient().Configure(RtcClient_->Settings());
  child.FUnitSecret = FUnitSecret;
  child.FDatacenterSecureKey = FDatacenterSecureKey;
  child.FCaFile = FCaFile;
  child.FRtcHttpClientDataInEvent = FRtcHttpClientDataInEvent;
  child.FRtcHttpClientDataOutEvent = FRtcHttpClientDataOutEvent;
  child.FTableRestarts = FTableRestarts;
  child.FTableOutcomes = FTableOutcomes;
}

void TTarkoDWSyncThread::RunTableSynchronization() {
  RaiseLocalTempTableSizes();
  const ResumeListRole role = RestrictTableList();

  std::vector<TableWorkItem> work;
  for (FDWTableSyncListCDS.first(); !FDWTableSyncListCDS.eof(); FDWTableSyncListCDS.next()) {
    work.push_back({FDWTableSyncListCDS.fieldByName("dw_table_sync_name").asString(),
                    FDWTableSyncListCDS.fieldByName("param1").asString(),
                    FDWTableSyncListCDS.fieldByName("param2").asString(),
                    FDWTableSyncListCDS.fieldByName("param3").asString(),
                    FDWTableSyncListCDS.fieldByName("dw_table_sync_mode_id").value()});
  }

  std::vector<std::string> names;
  for (const auto& item : work) names.push_back(item.name);
  FTableOutcomes->Begin(names);

  FProgressBarVisible = true;
  FCurrentProgress = 0;
  FTotalProgress = static_cast<int>(work.size());
  UpdateProgressBar();

  auto group = std::make_shared<TableThreadGroup>();
  group->SetWaiter(this);
  size_t next = 0;
  bool stopped = false;
  while (next < work.size() && !stopped) {
    // A place is looked for at once, again whenever one of the run's threads ends, and at the
    // latest every poll interval (the limit may be raised meanwhile).
    diag::LogMessage(CountAndLimitText());
    while (!FreePlace()) {
      if (!SleepUntilWoken(kFreePlacePollMs)) {
        stopped = true;
        break;
      }
      diag::LogMessage(CountAndLimitText());
    }
    while (!stopped && FreePlace() && next < work.size()) {
      const TableWorkItem& item = work[next];
      StartTableThread(item.name, item.param1, item.param2, item.param3,
                       static_cast<int>(ValueToInt64(item.mode)), role, group);
      ++next;
      ++FCurrentProgress;
      UpdateProgressBar();
    }
  }

  while (!stopped && CurrentTableThreadCount() != 0) {
    if (!SleepUntilWoken(kAllDonePollMs)) stopped = true;
    FCurrentProgress = FTotalProgress - CurrentTableThreadCount();
    UpdateProgressBar();
  }
  // The threads still in the group must not wake a scheduler that has returned.
  group->SetWaiter(nullptr);
  if (stopped) {
    // The run's threads stop too; the tables they did not finish stay on the resume list.
    group->TerminateAll();
    while (!group->Empty()) std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    return;
  }
  ExecDWRemoteSQL("",
                  "update datacenter.dw_hospcode_allow set current_table_name = \"\" where "
                  "hospcode=" +
                      SqlTextLiteral(FHospitalCode));
}

}  // namespace tarko::sync
